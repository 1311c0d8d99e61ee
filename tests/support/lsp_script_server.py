#!/usr/bin/env python3
"""A scripted language server for the client's tests.

usage: lsp_script_server.py MODE LOG [SIZE | TARGET]

Speaks Content-Length framed JSON-RPC on stdin/stdout and writes one JSON
line per message it receives to LOG ("early" when anything arrived before it
answered initialize). Modes:
  script   answers initialize after a pause, asks the client two requests
           (a number id and a string id), publishes diagnostics on didOpen,
           answers hover by line (0: markdown, 1: empty, 5: never) with odd
           but valid headers, and definition with a location
  die      exits before reading anything
  crash    as script, but exits on the first hover
  badframe as script, but answers hover with a lower-case length header
  zeros    as script, but after initialized writes zero bytes without end
  jump     as script, but answers definition with line 3 of TARGET
  size     after initialized, sends a notification whose body is SIZE bytes,
           then diagnostics for file:///sized
  stubborn as script, but starts a child that sleeps, logs both pids, and
           ignores exit
  deep     after initialized, sends diagnostics nested SIZE arrays deep and
           a body that is not JSON, then diagnostics for file:///after
  flood    after initialized, publishes SIZE diagnostics for file:///many,
           then 3,000 for each of file:///f0 … file:///f24
"""
import json
import os
import select
import subprocess
import sys
import time

mode, log_path = sys.argv[1], sys.argv[2]
size = int(sys.argv[3]) if len(sys.argv) > 3 and mode in ("size", "deep", "flood") else 0
target_path = sys.argv[3] if len(sys.argv) > 3 and mode == "jump" else None
stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
log = open(log_path, "a", encoding="utf-8")


def note(entry):
    log.write(json.dumps(entry) + "\n")
    log.flush()


def read_message():
    length = None
    while True:
        line = stdin.readline()
        if not line:
            return None
        line = line.strip()
        if not line:
            break
        name, _, value = line.partition(b":")
        if name == b"Content-Length":
            length = int(value)
    return json.loads(stdin.read(length))


def send_raw(head, body):
    stdout.write(head + body)
    stdout.flush()


def send(message, head=None):
    body = json.dumps(message).encode()
    send_raw(head(len(body)) if head else b"Content-Length: %d\r\n\r\n" % len(body), body)


def odd_head(length):
    # Other headers around the length, a plus sign and no blank after the colon.
    return b"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length:+%d\r\nX-Note: ok\r\n\r\n" % length


def diagnostics_for(uri, count):
    return {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics", "params": {"uri": uri, "diagnostics": [
        {"range": {"start": {"line": n, "character": 0}}, "severity": 1, "message": "e%d" % n} for n in range(count)]}}


def hover_answer(message):
    line = message["params"]["position"]["line"]
    if line == 0:
        contents = {"kind": "markdown", "value": "```cpp\nint widget()\n```\n---\nMakes a widget."}
        return {"contents": contents}
    if line == 1:
        return None
    return "silent"


if mode == "die":
    sys.exit(1)

uri = None
while True:
    message = read_message()
    if message is None:
        break
    method = message.get("method")
    if method == "initialize":
        note({"method": method, "rootUri": message["params"]["rootUri"]})
        time.sleep(0.4)
        if select.select([stdin], [], [], 0)[0]:
            note({"early": True})
        send({"jsonrpc": "2.0", "id": message["id"], "result": {"capabilities": {}}})
        continue
    if "method" not in message:
        note({"response": message.get("id"), "result": message.get("result")})
        continue
    document = message.get("params", {}).get("textDocument", {}) if isinstance(message.get("params"), dict) else {}
    note({"method": method, "id": message.get("id"), "version": document.get("version")})
    if method == "initialized":
        if mode == "stubborn":
            child = subprocess.Popen(["sleep", "300"])
            note({"pids": [os.getpid(), child.pid]})
        send({"jsonrpc": "2.0", "id": 7, "method": "workspace/configuration", "params": {"items": [{}, {}, {}]}})
        send({"jsonrpc": "2.0", "id": "tok-1", "method": "window/workDoneProgress/create", "params": {"token": "t"}})
        send({"jsonrpc": "2.0", "id": 8, "method": "workspace/configuration", "params": {}})
        if mode == "zeros":
            while True:
                stdout.write(b"\0" * 65536)
                stdout.flush()
        if mode == "deep":
            nested = b'{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///deep",' \
                b'"diagnostics":' + b"[" * size + b"]" * size + b"}}"
            send_raw(b"Content-Length: %d\r\n\r\n" % len(nested), nested)
            send_raw(b"Content-Length: 5\r\n\r\n", b"{nope")
            send(diagnostics_for("file:///after", 1))
        if mode == "flood":
            send(diagnostics_for("file:///many", size))
            for n in range(25):
                send(diagnostics_for("file:///f%d" % n, 3000))
        if mode == "size":
            filler = size - len(json.dumps({"jsonrpc": "2.0", "method": "window/logMessage", "params": ""}))
            send({"jsonrpc": "2.0", "method": "window/logMessage", "params": "x" * filler})
            send({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
                  "params": {"uri": "file:///sized", "diagnostics": [
                      {"range": {"start": {"line": 0, "character": 0}}, "message": "after the body"}]}})
    elif method == "textDocument/didOpen":
        uri = message["params"]["textDocument"]["uri"]
        note({"opened": uri, "text": message["params"]["textDocument"]["text"]})
        send({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics", "params": {"uri": "untitled:x", "diagnostics": [
            {"range": {"start": {"line": 0, "character": 0}}, "message": "not a file"}]}})
        send({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics", "params": {"uri": uri, "diagnostics": [
            {"range": {"start": {"line": 2, "character": 1}}, "severity": 1, "message": "bad thing"},
            {"range": {"start": {"line": 3, "character": 0}}, "severity": 2, "message": "a warning"},
            {"range": {"start": {"line": 4, "character": 0}}, "message": "no severity"}]}})
    elif method == "textDocument/hover":
        if mode == "crash":
            sys.exit(3)
        if mode == "badframe":
            body = json.dumps({"jsonrpc": "2.0", "id": message["id"], "result": None}).encode()
            send_raw(b"content-length: %d\r\n\r\n" % len(body), body)
            continue
        answer = hover_answer(message)
        if answer != "silent":
            send({"jsonrpc": "2.0", "id": message["id"], "result": answer}, odd_head)
    elif method == "textDocument/definition":
        target = uri or message["params"]["textDocument"]["uri"]
        line = 3
        if target_path:
            target, line = "file://" + target_path, 2
        send({"jsonrpc": "2.0", "id": message["id"],
              "result": [{"targetUri": target, "targetSelectionRange": {"start": {"line": line, "character": 4}}}]})
    elif method == "shutdown":
        send({"jsonrpc": "2.0", "id": message["id"], "result": None})
    elif method == "exit" and mode != "stubborn":
        sys.exit(0)
