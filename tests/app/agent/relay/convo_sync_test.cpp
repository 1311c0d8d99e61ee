// tests/app/agent/relay/convo_sync_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/agent/relay/convo_sync.hpp"

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/src/agent/convo/store.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::agent::relay {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::json;

// Two ids that differ; kAccount also names the account folder that the fixture builds.
constexpr const char* kAccount = "0123456789abcdef";
constexpr const char* kOtherAccount = "fedcba9876543210";

// A signed-in account whose folders live in the test's temporary folder, a
// worker on a clock the test moves, and the relay on loopback.
class ConvoSyncTest : public test::RelayTest {
protected:
    // The hooks capture this fixture and read its members at each call, so a test changes what the
    // worker sees just by assigning account or removed_ids. The conversations folder is created
    // here because save() opens files in it without creating it.
    ConvoSyncTest() {
        env.set("QOV_TOKEN", "session-token");
        env.unset("QOV_DISABLE_CONVO_SYNC");
        fs::create_directories(conversations());
        set_convo_sync_hooks({
            .current_account_id = [this]() -> std::optional<std::string> {
                // Imitates an account switch in the middle of a sync: from the moment the relay
                // has recorded a request to that path, the current account is the other one.
                if (switch_after_request && !relay.requests_to(*switch_after_request).empty()) return kOtherAccount;
                return account;
            },
            .account_dir = [this] { return account_dir(); },
            .conversations_dir = [this] { return conversations(); },
            .mark_conversations_changed = [this] { ++list_changes; },
            .removed_conversation_ids = [this] { return removed_ids; },
            .sync_conversations_setting = [] { return true; },
        });
    }
    // The hooks point into this object and are process-wide, so they must go before its members
    // do.
    ~ConvoSyncTest() override { set_convo_sync_hooks({}); }

    fs::path account_dir() const { return temp.path() / "accounts" / kAccount; }
    bool is_inside_temp(const fs::path& path) const { return path.string().starts_with(temp.path().string()); }
    fs::path conversations() const { return account_dir() / "conversations"; }

    // The stream is a temporary, so the file is flushed and closed at the end of that statement
    // and can be queued at once.
    fs::path save(const std::string& id, const Json& document) const {
        const fs::path path = conversations() / (id + ".json");
        std::ofstream(path, std::ios::binary) << document.dump(2);
        return path;
    }
    // Hands the job straight to this fixture's worker, without the process-wide queue or its
    // thread. The job always names kAccount as owner, whatever owner_uid the file itself holds.
    void queue(const fs::path& path) {
        worker.handle({.kind = SyncJob::Kind::Upload, .owner_uid = kAccount, .path = path});
    }
    // Moves the clock in steps, running the upload pass after each as the
    // idle loop does.
    void run_for(std::chrono::milliseconds span, std::chrono::milliseconds step = 100ms) {
        // The clock moves before each pass, so the last pass runs exactly at the end of a span
        // that is a multiple of the step: 2 s in steps of 100 ms gives 20 passes, the last at 2 s.
        // Small steps matter because an upload can be sent only when a pass runs.
        for (auto done = 0ms; done < span; done += step) {
            clock.advance(step);
            worker.upload_due_conversations();
        }
    }
    // Picks the uploads out of everything the relay has recorded so far, in the order they were
    // received. The list grows over the whole test, so callers compare sizes before and after a
    // step.
    std::vector<test::RecordedRequest> puts() const {
        std::vector<test::RecordedRequest> found;
        for (const test::RecordedRequest& request : relay.requests())
            if (request.method == "PUT") found.push_back(request);
        return found;
    }
    std::vector<std::string> gets() const {
        std::vector<std::string> paths;
        for (const test::RecordedRequest& request : relay.requests())
            if (request.method == "GET") paths.push_back(request.path);
        return paths;
    }

    std::optional<std::string> account = kAccount;
    std::optional<std::string> switch_after_request;
    std::vector<std::string> removed_ids;
    // Counts the notices that the conversation list has changed, so a test can see whether a sync
    // reported its downloads.
    int list_changes = 0;
    platform::ManualClock clock;
    // Declared after the clock it runs on, so it is built after the clock and destroyed before it.
    ConvoSyncWorker worker{clock};
};

// What python's own gzip and base64 make of a PUT body.
std::string python_decoded_body(const test::TempDir& temp, const std::string& body) {
    // A second, independent decoder: a mistake shared by the program's own packing and unpacking
    // would not show in a round trip. With validate=True python also refuses characters outside
    // the base64 alphabet, such as line breaks.
    const fs::path file = temp.write("put-body.json", body);
    return test::command_output(
        "python3 -c 'import sys,json,gzip,base64; b=json.load(open(sys.argv[1])); "
        "sys.stdout.buffer.write(gzip.decompress(base64.b64decode(b[\"body_gz_b64\"], validate=True)))' " +
        file.string());
}

TEST_F(ConvoSyncTest, FiveSavesGiveOnePutTwoSecondsAfterTheLast) {
    relay.on("PUT", "/v1/conversations/1700000000-hello", {.status = 200, .body = "{}"});
    const fs::path path = save("1700000000-hello", {{"title", "Hello ✓"}, {"updated_at", 1700000123}, {"owner_uid", kAccount}});
    // The saves fall at 0, 200, 400, 600 and 800 ms and the loop ends at 1000 ms. Each one
    // restarts the wait, so the upload is due at 2800 ms: nothing is sent at 2700 ms, and one PUT
    // has gone out by 3000 ms.
    for (int i = 0; i < 5; ++i) {
        queue(path);
        run_for(200ms);
    }
    EXPECT_TRUE(puts().empty());
    run_for(1700ms);
    EXPECT_TRUE(puts().empty()) << "due 2 s after the last save";
    run_for(300ms);
    ASSERT_EQ(puts().size(), 1u);
    // A sent upload leaves the table; an entry left behind would be sent again in these 5 seconds.
    run_for(5s);
    ASSERT_EQ(puts().size(), 1u);

    const test::RecordedRequest put = puts()[0];
    EXPECT_EQ(put.header("authorization"), "Bearer session-token");
    EXPECT_EQ(put.header("content-type"), "application/json");
    const Json body = Json::parse(put.body);
    std::vector<std::string> keys;
    // Json keeps its object keys sorted, so this compares which keys there are and not the order
    // in which they were sent.
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"body_gz_b64", "raw_len", "title", "updated_at"}));
    EXPECT_EQ(put.body.find(": "), std::string::npos) << "compact: " << put.body;
    EXPECT_NE(put.body.find("\"Hello ✓\""), std::string::npos) << "raw UTF-8: " << put.body;
    EXPECT_EQ(body["title"], "Hello ✓");
    EXPECT_EQ(body["updated_at"], 1700000123);
    const std::string file_bytes = test::read_file(path);
    // raw_len is the size of the file as it lies on disk, before gzip and base64.
    EXPECT_EQ(body["raw_len"], file_bytes.size());
    EXPECT_EQ(python_decoded_body(temp, put.body), file_bytes);
}

TEST_F(ConvoSyncTest, ServerErrorsRetryEverySixtySecondsAndClientErrorsDrop) {
    relay.on_sequence("PUT", "/v1/conversations/c500", {{.status = 500}, {.status = 502}, {.status = 200}});
    relay.on("PUT", "/v1/conversations/c401", {.status = 401});
    relay.on("PUT", "/v1/conversations/c404", {.status = 404});
    // All three are queued at 0 s and sent at 2 s. The 500 puts c500 back for 60 s, to 62 s, so
    // the run up to 61 s sends nothing and the next second brings its second request.
    for (const char* id : {"c500", "c401", "c404"}) queue(save(id, {{"owner_uid", kAccount}}));
    run_for(2s);
    EXPECT_EQ(puts().size(), 3u);
    EXPECT_EQ(worker.pending_upload_count(), 1u) << "401 and 404 are dropped, 500 waits";
    run_for(59s, 1s);
    EXPECT_EQ(puts().size(), 3u);
    run_for(1s, 1s);
    EXPECT_EQ(relay.requests_to("/v1/conversations/c500").size(), 2u);

    // A save during the retry wait brings the upload forward to 2 s after it.
    run_for(10s, 1s);
    // That second request was answered 502 at 62 s, which sets the next try to 122 s. The save at
    // 72 s replaces it with 74 s, where the third answer, 200, empties the table.
    queue(conversations() / "c500.json");
    run_for(2s);
    EXPECT_EQ(relay.requests_to("/v1/conversations/c500").size(), 3u);
    EXPECT_EQ(worker.pending_upload_count(), 0u);
    // Twice the retry wait, so a dropped upload that was still waiting somewhere would have shown
    // itself.
    run_for(120s, 1s);
    EXPECT_EQ(relay.requests_to("/v1/conversations/c401").size(), 1u);
    EXPECT_EQ(relay.requests_to("/v1/conversations/c404").size(), 1u);
}

TEST_F(ConvoSyncTest, UploadsThatAreNeverSent) {
    relay.on("PUT", "/v1/conversations/exact", {.status = 200});
    struct Case {
        const char* name;
        std::function<fs::path()> make;
        bool is_sent;
    };
    // The size limit includes 8,000,000 itself. That file is no JSON and so names no owner, but it
    // lies in the account's folder, which is enough; the loose file has neither an owner nor that
    // folder and is not sent.
    const Case cases[] = {
        {"8,000,000 bytes, not JSON, in the account's folder",
         [&] { return temp.write("accounts/" + std::string(kAccount) + "/conversations/exact.json", std::string(8'000'000, 'x')); },
         true},
        {"8,000,001 bytes", [&] { return temp.write("accounts/" + std::string(kAccount) + "/conversations/big.json", std::string(8'000'001, 'x')); },
         false},
        {"another account's file", [&] { return save("theirs", {{"owner_uid", kOtherAccount}}); }, false},
        {"no owner and outside the account's folder", [&] { return temp.write("elsewhere/loose.json", "{}"); }, false},
        {"missing", [&] { return conversations() / "gone.json"; }, false},
        {"a control character in the id", [&] { return save("tab\there", {{"owner_uid", kAccount}}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = puts().size();
        // The file is made only now, in its own turn, so the large ones are not all written before
        // the first case runs.
        queue(c.make());
        // After 2 s the upload has come due, so it has been either sent or given up, and an empty
        // table shows that no retry was planned.
        run_for(2s);
        EXPECT_EQ(puts().size(), before + (c.is_sent ? 1 : 0));
        EXPECT_EQ(worker.pending_upload_count(), 0u) << "never retried";
    }
}

TEST_F(ConvoSyncTest, AccountChangeAndSignOutDropWaitingUploads) {
    relay.on("PUT", "/v1/conversations/mine", {.status = 200});
    const fs::path path = save("mine", {{"owner_uid", kAccount}});
    queue(path);
    // Reset comes before the upload is due and must remove it; the 3 seconds that follow are more
    // than the wait.
    worker.handle({.kind = SyncJob::Kind::Reset});
    run_for(3s);
    EXPECT_TRUE(puts().empty()) << "sign-out empties the table";

    queue(path);
    // The job was queued for kAccount, and the owner is compared with the current account when the
    // upload comes due, not just when it is queued.
    account = kOtherAccount;
    run_for(3s);
    EXPECT_TRUE(puts().empty()) << "queued for another account";
    EXPECT_EQ(worker.pending_upload_count(), 0u);

    account = kAccount;
    queue(path);
    // Only the token goes; the account hook still answers kAccount. The upload is dropped for want
    // of a session alone.
    env.unset("QOV_TOKEN");
    run_for(3s);
    EXPECT_TRUE(puts().empty()) << "signed out when due";
}

TEST_F(ConvoSyncTest, FullSyncComparesByIdAndTime) {
    // The last two entries have a number as id and no object at all; they are skipped without
    // spoiling the rest of the list. "remote-only" has no time but is still fetched, since no
    // local file stands against it.
    relay.on("GET", "/v1/conversations",
             {.body = Json{{"conversations",
                            Json::array({{{"id", "newer-remote"}, {"updated_at", 200}},
                                         {{"id", "newer-local"}, {"updated_at", 100}},
                                         {{"id", "equal"}, {"updated_at", 150}},
                                         {{"id", "remote-only"}},
                                         {{"id", "deleted-here"}, {"updated_at", 900}},
                                         {{"id", 42}},
                                         "not an object"})}}
                          .dump()});
    const Json good_body = {{"body_gz_b64", test::command_output("python3 -c 'import base64,gzip; "
                                                                 "print(base64.b64encode(gzip.compress(b\"{\\\"title\\\": \\\"r\\\"}\")).decode())'")}};
    for (const char* id : {"newer-remote", "remote-only", "deleted-here"})
        relay.on("GET", std::string("/v1/conversations/") + id, {.body = good_body.dump()});
    // Time 900 and no local file would make this a certain download, so only the removed list
    // keeps it out.
    removed_ids = {"deleted-here"};
    save("newer-remote", {{"updated_at", 100}, {"owner_uid", kAccount}});
    const fs::path newer_local = save("newer-local", {{"updated_at", 300}, {"owner_uid", kAccount}});
    // Equal times mean neither side is newer: the file is neither fetched nor uploaded.
    save("equal", {{"updated_at", 150}});
    const fs::path local_only = save("local-only", {{"updated_at", 5}});
    save("their-only", {{"updated_at", 5}, {"owner_uid", kOtherAccount}});
    const fs::path broken = temp.write("accounts/" + std::string(kAccount) + "/conversations/broken.json", "{not json");
    // Despite its file name this job belongs to kAccount, as queue() sets that owner. It has its
    // usual 2 seconds to wait and is the one entry still pending at the end.
    queue(temp.write("elsewhere/other-account.json", "{}"));
    // This entry names the other account and must be dropped by the sync. The same file then goes
    // up as ours, because the relay's list lacks it.
    worker.handle({.kind = SyncJob::Kind::Upload, .owner_uid = kOtherAccount, .path = local_only});

    worker.handle({.kind = SyncJob::Kind::FullSync});
    std::vector<std::string> fetched = gets();
    // The list is asked for first, then the bodies one by one in the order of the list.
    // "newer-local" and "equal" cause no request.
    EXPECT_EQ(fetched, (std::vector<std::string>{"/v1/conversations", "/v1/conversations/newer-remote",
                                                 "/v1/conversations/remote-only"}));
    EXPECT_EQ(test::read_file(conversations() / "newer-remote.json"), R"({"title": "r"})");
    EXPECT_EQ(test::read_file(conversations() / "remote-only.json"), R"({"title": "r"})");
    EXPECT_FALSE(fs::exists(conversations() / "deleted-here.json")) << "a removed id never comes back";
    // Two files were downloaded but one notice was given: it comes once for a sync, not for each
    // file.
    EXPECT_EQ(list_changes, 1);

    // Due at once: the files newer here or missing there, ours or unowned;
    // the other account's queued entry is gone, ours from before is kept.
    worker.upload_due_conversations();
    // A set, because the order among uploads that are due together is not checked here.
    std::set<std::string> sent;
    for (const test::RecordedRequest& put : puts()) sent.insert(put.path);
    EXPECT_EQ(sent, (std::set<std::string>{"/v1/conversations/newer-local", "/v1/conversations/local-only",
                                           "/v1/conversations/broken"}));
    for (const test::RecordedRequest& put : puts()) {
        if (put.path != "/v1/conversations/broken") continue;
        const Json body = Json::parse(put.body);
        EXPECT_EQ(body["title"], "");
        // The file cannot be parsed, so there is no title to send and the time comes from the file
        // itself, as it does with a null document.
        EXPECT_EQ(body["updated_at"], conversation_updated_at(broken, nullptr));
    }
    EXPECT_EQ(worker.pending_upload_count(), 1u) << "the 2-second upload queued for this account still waits";
    (void)newer_local;
}

TEST_F(ConvoSyncTest, AFailedListDoesNothingAndEmptyListsUploadAll) {
    save("a", {{"updated_at", 5}});
    // A server error, a body that is no JSON, then an object without a list. Only the third counts
    // as an answer; the first two must not be taken for an empty relay, or everything local would
    // be uploaded.
    relay.on_sequence("GET", "/v1/conversations", {{.status = 500, .body = "{}"}, {.body = "not json"}, {.body = "{}"}});
    worker.handle({.kind = SyncJob::Kind::FullSync});
    worker.handle({.kind = SyncJob::Kind::FullSync});
    EXPECT_EQ(worker.pending_upload_count(), 0u);
    worker.handle({.kind = SyncJob::Kind::FullSync});
    EXPECT_EQ(worker.pending_upload_count(), 1u) << "\"{}\" lists nothing, so everything local goes up";

    env.unset("QOV_TOKEN");
    const std::size_t requests = relay.requests().size();
    worker.handle({.kind = SyncJob::Kind::FullSync});
    EXPECT_EQ(relay.requests().size(), requests) << "signed out: nothing is asked";
}

TEST_F(ConvoSyncTest, HostileDownloadsLeaveTheFolderAlone) {
    // Bodies made by python: a good one, and each way of being bad.
    const Json made = Json::parse(test::command_output(R"(python3 -c '
import base64, gzip, json
good = base64.b64encode(gzip.compress(b"{\"title\": \"ok\"}")).decode()
print(json.dumps({
  "good": "  " + good + "\n",
  "padded_badly": good.rstrip("=") if good.endswith("=") else good + "==",
  "padding_inside": good[:4] + "=" + good[5:],
  "not_gzip": base64.b64encode(b"plain bytes, not gzip").decode(),
  "not_json": base64.b64encode(gzip.compress(b"not json at all")).decode(),
  "bomb": base64.b64encode(gzip.compress(b"[\"" + b"x" * 9000000 + b"\"]")).decode(),
}))')"));
    ASSERT_TRUE(made.is_object());
    Json list = Json::array();
    // No local files exist, so each listed id would be downloaded if its body and its id were
    // acceptable. Nothing but those checks decides what lands in the folder.
    for (const auto& [id, encoded] : made.items()) {
        list.push_back({{"id", id}, {"updated_at", 10}});
        relay.on("GET", "/v1/conversations/" + id, {.body = Json{{"body_gz_b64", encoded}}.dump()});
    }
    // The id "x%2F" contains a percent sign, not a slash. In the request the sign is itself
    // escaped as %25, which gives x%252F, while the file name keeps the id as it is.
    relay.on("GET", "/v1/conversations/x%252F", {.body = Json{{"body_gz_b64", made["good"]}}.dump()});
    relay.on("GET", "/v1/conversations/no-body", {.body = R"({"body_gz_b64": 7})"});
    for (const char* id : {"..", ".", "a/b", "a\\b", "c:d", "ctl\x01", "x%2F", "no-body", ""})
        list.push_back({{"id", id}, {"updated_at", 10}});
    relay.on("GET", "/v1/conversations", {.body = Json{{"conversations", list}}.dump()});

    worker.handle({.kind = SyncJob::Kind::FullSync});
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(conversations()))
        files.insert(entry.path().filename().string());
    // "good" is accepted although blanks and a line break surround its base64. "bomb" is valid
    // JSON, so its size is what rules it out: it unpacks to 9,000,004 bytes from a far smaller
    // body.
    EXPECT_EQ(files, (std::set<std::string>{"good.json", "x%2F.json"})) << "no temporary file left either";
    EXPECT_EQ(test::read_file(conversations() / "x%2F.json"), R"({"title": "ok"})");
    // A bad id must be turned down before its request is built, so the paths the relay saw are
    // checked as well as the folder.
    for (const std::string& path : gets()) {
        EXPECT_EQ(path.find("/v1/conversations/.."), std::string::npos);
        EXPECT_EQ(path.find("a/b"), std::string::npos);
    }
}

TEST_F(ConvoSyncTest, ADownloadAfterAnAccountSwitchIsNotRenamedIn) {
    relay.on("GET", "/v1/conversations", {.body = R"({"conversations": [{"id": "late", "updated_at": 9}]})"});
    const std::string body = test::command_output(
        "python3 -c 'import base64,gzip; print(base64.b64encode(gzip.compress(b\"{}\")).decode())'");
    relay.on("GET", "/v1/conversations/late", {.body = Json{{"body_gz_b64", body}}.dump()});
    // The account is still kAccount while the list and the body are asked for, and becomes the
    // other one once the relay has recorded the body's request. The worker must therefore look at
    // the account again between the download and the rename.
    switch_after_request = "/v1/conversations/late";
    worker.handle({.kind = SyncJob::Kind::FullSync});
    ASSERT_EQ(relay.requests_to("/v1/conversations/late").size(), 1u);
    // An empty folder also rules out a partly written or temporary file, whatever its name.
    EXPECT_TRUE(fs::is_empty(conversations())) << "neither the file nor its temporary copy";
    EXPECT_EQ(list_changes, 0);
}

TEST(ConvoSyncIds, OneSegmentOrNone) {
    // Reserved and non-ASCII bytes are escaped one by one, so "é" becomes its two UTF-8 bytes,
    // %C3%A9. Ids that could leave the folder or split the path, that hold a control character, or
    // that are not UTF-8 give no segment at all.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"1700000000-fix-the-build", "1700000000-fix-the-build"},
        {"x%2F", "x%252F"},
        {"a b?#", "a%20b%3F%23"},
        {"café", "caf%C3%A9"},
        {"..", std::nullopt},     {".", std::nullopt},      {"", std::nullopt},
        {"a/b", std::nullopt},    {"a\\b", std::nullopt},   {"c:d", std::nullopt},
        {"nl\n", std::nullopt},   {"del\x7f", std::nullopt}, {"\xff\xfe", std::nullopt},
    };
    for (const auto& [id, segment] : cases) EXPECT_EQ(conversation_id_segment(id), segment) << id;
}

TEST(ConvoSyncSwitch, OnlyOneAndTrueDisable) {
    test::ScopedEnv env;
    // The value is compared exactly: no trimming, so " 1" does not count, and no change of case,
    // so "TRUE" does not either. An empty value leaves sync on, just as an unset one does.
    const std::pair<const char*, bool> cases[] = {{"1", true}, {"true", true}, {"TRUE", false}, {"yes", false},
                                                  {"0", false},  {" 1", false},  {"", false}};
    for (const auto& [value, is_disabled] : cases) {
        env.set("QOV_DISABLE_CONVO_SYNC", value);
        EXPECT_EQ(convo_sync_disabled(), is_disabled) << '"' << value << '"';
    }
    env.unset("QOV_DISABLE_CONVO_SYNC");
    EXPECT_FALSE(convo_sync_disabled());
}

TEST(ConvoSyncEntries, RemoteEntriesAndTimes) {
    EXPECT_EQ(remote_conversation_entry(Json{{"id", "a"}, {"updated_at", 7}})->updated_at, 7u);
    // A time that is negative, fractional, text or null becomes 0 and the entry stays usable; only
    // a bad id or a value that is no object discards it, as checked below.
    for (const Json& time : {Json(-3), Json(1.5), Json("9"), Json(nullptr)})
        EXPECT_EQ(remote_conversation_entry(Json{{"id", "a"}, {"updated_at", time}})->updated_at, 0u) << time;
    EXPECT_FALSE(remote_conversation_entry(Json{{"id", 1}}));
    EXPECT_FALSE(remote_conversation_entry(Json::array()));

    test::TempDir temp;
    const fs::path file = temp.write("c.json", "{}");
    // Gives the file a known time far from now, so that a result taken from the file is told apart
    // from one taken from the document or the clock.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'600'000'000))));
    // Zero, negative, fractional and absent times all fall back to the file's own time; only a
    // positive integer such as 42 below overrides it.
    for (const Json& document : {Json{{"updated_at", 0}}, Json{{"updated_at", -5}}, Json{{"updated_at", 2.5}}, Json::object()})
        EXPECT_EQ(conversation_updated_at(file, &document), 1'600'000'000u) << document;
    const Json stamped{{"updated_at", 42}};
    EXPECT_EQ(conversation_updated_at(file, &stamped), 42u);
    EXPECT_EQ(conversation_updated_at(temp / "missing.json", nullptr), 0u);
}

// Wired to the real store: what delete_all_conversations removed stays
// removed until the id is let go again.
TEST_F(ConvoSyncTest, DeletedConversationsAreNotDownloadedAgain) {
    convo::set_store_hooks({.data_dir = [this] { return temp.path() / "store"; }});
    convo::set_current_account(kAccount);
    install_convo_sync([] { return true; });
    const fs::path folder = convo::conversations_dir();
    // Must hold before anything is written or deleted: the next steps remove every conversation of
    // the account, and a folder outside the temporary one could hold real files.
    ASSERT_TRUE(is_inside_temp(folder));
    std::ofstream(folder / "1700000000-gone.json") << R"({"title": "gone", "updated_at": 5})";
    ASSERT_EQ(convo::delete_all_conversations_of(convo::current_account_id()), 1u);

    const std::string body = test::command_output(
        "python3 -c 'import base64,gzip; print(base64.b64encode(gzip.compress(b\"{}\")).decode())'");
    relay.on("GET", "/v1/conversations", {.body = R"({"conversations": [{"id": "1700000000-gone", "updated_at": 9}]})"});
    relay.on("GET", "/v1/conversations/1700000000-gone", {.body = Json{{"body_gz_b64", body}}.dump()});
    worker.handle({.kind = SyncJob::Kind::FullSync});
    EXPECT_TRUE(relay.requests_to("/v1/conversations/1700000000-gone").empty());
    EXPECT_FALSE(fs::exists(folder / "1700000000-gone.json"));

    // Lets the id go again. The same sync that asked for nothing a moment ago now downloads the
    // file, so the removal mark was all that held it back.
    convo::forget_removed_conversation("1700000000-gone");
    worker.handle({.kind = SyncJob::Kind::FullSync});
    EXPECT_TRUE(fs::exists(folder / "1700000000-gone.json"));
    // The store's account and hooks are process-wide and the fixture's destructor resets only the
    // sync hooks. The data_dir hook captures this, so it may not outlive the test.
    convo::set_current_account(std::nullopt);
    convo::set_store_hooks({});
}

// Through the process-wide queue and the real thread and clock.
TEST_F(ConvoSyncTest, TheWorkerThreadDebouncesRealSaves) {
    relay.on("PUT", "/v1/conversations/live", {.status = 200});
    const fs::path path = save("live", {{"owner_uid", kAccount}});
    for (int i = 0; i < 5; ++i) {
        queue_conversation_upload(path);
        std::this_thread::sleep_for(100ms);
    }
    // Taken after the loop's last 100 ms sleep, so the wait measured from here is about 2000 - 100
    // = 1900 ms, the bound used below.
    const auto last_save = std::chrono::steady_clock::now();
    ASSERT_EQ(relay.await_requests_to("/v1/conversations/live", 1).size(), 1u);
    EXPECT_GE(std::chrono::steady_clock::now() - last_save, 1900ms);
    // Longer than the 2 second wait, so an extra upload from one of the five saves would have
    // arrived by now.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(relay.requests_to("/v1/conversations/live").size(), 1u);

    // Switched off: nothing more is queued.
    env.set("QOV_DISABLE_CONVO_SYNC", "1");
    queue_conversation_upload(path);
    request_full_sync();
    std::this_thread::sleep_for(3500ms);
    // Counts requests of every kind, so it covers both the queued upload and the full sync's list;
    // the one request is the earlier PUT.
    EXPECT_EQ(relay.requests().size(), 1u);
}

} // namespace
} // namespace qov::agent::relay
