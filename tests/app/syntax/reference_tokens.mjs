// Prints the reference tokenizer's tokens of a file, one line of JSON per
// source line: [[begin, end, [scopes...]], ...] with byte offsets.
// usage: node reference_tokens.mjs <node_modules> <scope name> <file>
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const [modules, scopeName, file] = process.argv.slice(2);
const require = createRequire(path.join(modules, 'x.js'));
const oniguruma = require('vscode-oniguruma');
const textmate = require('vscode-textmate');

const wasm = readFileSync(path.join(modules, 'vscode-oniguruma/release/onig.wasm')).buffer;
await oniguruma.loadWASM(wasm);
// Only the grammars the program builds in, as it resolves includes.
const builtIn = ['c', 'cpp', 'cpp-macro', 'rust', 'python', 'regexp', 'javascript', 'jsx', 'typescript', 'tsx', 'go',
  'markdown', 'json', 'toml', 'shellscript', 'yaml', 'make', 'diff'];
const grammarDir = path.join(modules, 'tm-grammars/grammars');
const byScope = new Map(builtIn.map((name) => [JSON.parse(readFileSync(path.join(grammarDir, name + '.json'), 'utf8')).scopeName, name]));
const registry = new textmate.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
    createOnigString: (s) => new oniguruma.OnigString(s),
  }),
  loadGrammar: async (scope) => {
    const name = byScope.get(scope);
    if (!name) return null;
    try {
      return JSON.parse(readFileSync(path.join(grammarDir, name + '.json'), 'utf8'));
    } catch {
      return null;
    }
  },
});
const grammar = await registry.loadGrammar(scopeName);
const lines = readFileSync(file, 'utf8').split('\n');
if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
let state = textmate.INITIAL;
const out = [];
const bytes = (s, i) => Buffer.byteLength(s.slice(0, i), 'utf8');
const started = process.hrtime.bigint();
for (const line of lines) {
  const r = grammar.tokenizeLine(line, state, 0);
  state = r.ruleStack;
  out.push(JSON.stringify(r.tokens.filter((t) => t.endIndex > t.startIndex)
    .map((t) => [bytes(line, t.startIndex), bytes(line, Math.min(t.endIndex, line.length)), t.scopes])
    .filter((t) => t[1] > t[0])));
}
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
if (process.env.QOV_REFERENCE_TIME) console.error(String(seconds));
else process.stdout.write(out.join('\n') + '\n');
