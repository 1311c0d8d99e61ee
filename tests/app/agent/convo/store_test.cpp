// tests/app/agent/convo/store_test.cpp
#include "app/src/agent/convo/store.hpp"

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/src/agent/convo/conversation_head.hpp"
#include "app/src/records/chat_item_json.hpp"
#include "platform/src/file_io.hpp"
#include "tests/app/agent/convo/store_fixture.hpp"

namespace qov::agent::convo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::StoreTest;

// Computes the expected id independently of the C++ code: the first 16 hex digits of the SHA-256
// of the stripped, lower-cased address. The address goes through a file so that blanks, line
// breaks and non-ASCII letters arrive unchanged. It needs python3 on PATH; without it the result
// is empty and the comparison fails.
std::string python_account_id(const std::string& email) {
    const fs::path script = fs::temp_directory_path() / ("qov-id-" + std::to_string(::getpid()) + ".py");
    // The unnamed stream is closed at the end of the statement, so the script is complete on disk
    // before Python starts. The process id in the name keeps parallel test runs apart.
    std::ofstream(script) << "import hashlib,sys\n"
                             "e=open(sys.argv[1],encoding='utf-8').read().strip().lower()\n"
                             "print(hashlib.sha256(e.encode()).hexdigest()[:16],end='')\n";
    const fs::path input = script.string() + ".txt";
    std::ofstream(input) << email;
    std::string out;
    if (std::FILE* pipe = ::popen(("python3 " + script.string() + " " + input.string()).c_str(), "r")) {
        char buffer[64];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    fs::remove(script);
    fs::remove(input);
    return out;
}

TEST(AccountId, MatchesPythonsHashlibAndIgnoresCaseAndBlanks) {
    // Plain ASCII handling would fail here. Python turns the last sigma of ΣΑΣ into the final form
    // ς, keeps ß when lower-casing, and strips the no-break space, so the C++ side must do all
    // three to get the same hash.
    for (const std::string email : {"ada@example.org", "  Ada@Example.ORG\t", "ÉLODIE@exemple.fr", "ΣΑΣ@x.gr",
                                    "\u00A0straße@b.de\n"}) {
        SCOPED_TRACE(email);
        const std::string id = account_id_from_email(email);
        EXPECT_EQ(id, python_account_id(email));
        EXPECT_EQ(id.size(), 16u);
    }
    EXPECT_EQ(account_id_from_email(" ADA@example.org "), account_id_from_email("ada@EXAMPLE.org"));
}

TEST(AccountId, FolderNamesAndStoredAccounts) {
    EXPECT_EQ(account_folder_name(std::string("0123456789abcdef")), "0123456789abcdef");
    // Only 16 lower-case hex digits are used as a folder name. No id, capitals, 15 digits and a
    // path with ".." all end up in "local", so an id cannot point outside the accounts folder.
    for (const std::optional<std::string> id : {std::optional<std::string>(), std::optional<std::string>("0123456789ABCDEF"),
                                                std::optional<std::string>("0123456789abcde"),
                                                std::optional<std::string>("../../etc/passwd")})
        EXPECT_EQ(account_folder_name(id), "local");

    // The session files are added one at a time, so each expectation depends on a single change.
    test::TempDir temp;
    EXPECT_FALSE(stored_account_id(temp.path())) << "no session files";
    temp.write("auth_email", "ada@example.org");
    EXPECT_FALSE(stored_account_id(temp.path())) << "no token";
    temp.write("auth_token", "");
    EXPECT_EQ(stored_account_id(temp.path()), account_id_from_email("ada@example.org")) << "the token's presence counts";
    temp.write("auth_email", "  \n");
    EXPECT_FALSE(stored_account_id(temp.path())) << "blank e-mail";
}

TEST_F(StoreTest, FoldersFollowTheCurrentAccount) {
    EXPECT_EQ(current_owner_uid(), ada());
    EXPECT_EQ(conversations_dir(), folder_of(ada()));
    // Nothing has been saved yet, so the folder exists because conversations_dir() on the line
    // before created it.
    EXPECT_TRUE(fs::is_directory(folder_of(ada())));
    EXPECT_EQ(signed_out_conversations_dir(), folder_of("local"));
    set_current_account(std::nullopt);
    EXPECT_EQ(current_owner_uid(), "");
    EXPECT_EQ(conversations_dir(), folder_of("local"));
    // While signed out the "local" folder is the current one, so there are no separate signed-out
    // conversations to count.
    EXPECT_FALSE(count_signed_out_conversations());
}

TEST_F(StoreTest, ListEntryDatesSumsAndOwners) {
    using records::ChatItem;
    const fs::path folder = folder_of(ada());
    // The files below take their dates from different places: a stored update time, the creation
    // time, the number at the start of the file name, or else the time of the file itself.
    records::SavedConversation used = titled("with usage", ada(), 1'760'000'000);
    auto answer = [](std::uint32_t prompt, std::uint32_t completion, std::uint64_t ms, std::string model) {
        ChatItem::Assistant a;
        a.usage = records::UsageView{.prompt_tokens = prompt, .completion_tokens = completion, .model = model, .total_ms = ms};
        return ChatItem{a};
    };
    // Five answers, of which four carry usage, so 4 turns. The first alone has 4,400,000,000
    // tokens, more than 32 bits hold, and adding 1,000 ms to its time passes the 64-bit limit. The
    // last answer has an empty model name, which must not replace "m2".
    used.items = {ChatItem{ChatItem::User{"hi"}}, answer(4'000'000'000u, 400'000'000u, 18'446'744'073'709'551'000ull, "m1"),
                  ChatItem{ChatItem::Assistant{}}, answer(1, 2, 1'000, ""), answer(0, 0, 0, "m2"), answer(0, 0, 0, "")};
    save(folder, "a.json", used);
    records::SavedConversation created = titled("created");
    created.created_epoch = 1'600'000'000;
    save(folder, "b.json", created);
    save(folder, "1700000000-fix-tests.json", titled("named"));
    // A leading plus sign is accepted in the number, while the 0 of the next file is not taken as
    // a date and leads to the file's own time.
    save(folder, "+1500000000.json", titled("plus"));
    save(folder, "0-x.json", titled("zero"));
    save(folder, "notes.json", titled("notes"));
    // This has the latest stored date of all, so it would stand near the top if the owner were not
    // checked.
    save(folder, "bob.json", titled("bob's", bob(), 1'900'000'000));
    save(folder, "broken.json", titled("x"));
    std::ofstream(folder / "broken.json") << "{";
    std::ofstream(folder / "readme.txt") << "not a conversation";
    // The hour of slack keeps a coarse or slightly different file clock from failing the
    // comparison.
    const auto before = std::chrono::system_clock::now() - 1h;

    const std::vector<ConversationEntry> list = scan_conversations();
    ASSERT_EQ(list.size(), 6u) << "bob's file, the broken file and the text file are left out";
    // Compared as a set because the two files are written moments apart and their times may be
    // equal.
    EXPECT_EQ((std::set<std::string>{list[0].title, list[1].title}), (std::set<std::string>{"zero", "notes"}))
        << "file times are newer than any stored date";
    EXPECT_EQ(list[2].title, "with usage");
    EXPECT_EQ(list[3].title, "named");
    EXPECT_EQ(list[4].title, "created");
    EXPECT_EQ(list[5].title, "plus");
    EXPECT_GT(list[0].updated, before);
    EXPECT_GT(list[1].updated, before);
    EXPECT_EQ(list[3].updated.time_since_epoch(), std::chrono::seconds(1'700'000'000));
    EXPECT_EQ(list[5].updated.time_since_epoch(), std::chrono::seconds(1'500'000'000));
    const ConversationEntry& sums = list[2];
    EXPECT_EQ(sums.turns, 4u);
    EXPECT_EQ(sums.tokens, 4'294'967'295u) << "saturates at 32 bits";
    EXPECT_EQ(sums.total_ms, 18'446'744'073'709'551'615ull) << "saturates at 64 bits";
    EXPECT_EQ(sums.model, "m2") << "the last non-empty model";

    set_current_account(std::nullopt);
    save(folder_of("local"), "mine.json", titled("unowned"));
    // The same owner was listed while signed in as ada; without an account even her file has to be
    // left out.
    save(folder_of("local"), "owned.json", titled("owned", ada()));
    const std::vector<ConversationEntry> signed_out = scan_conversations();
    ASSERT_EQ(signed_out.size(), 1u) << "while signed out no owned file is listed";
    EXPECT_EQ(signed_out[0].title, "unowned");
}

// A saved file starts with the list's figures, so the list reads its head and
// never its transcript: one whose transcript is cut off still lists, even
// behind a long plan. A file from before the figures lists by a whole parse;
// both kinds open whole, and the record reader of old skips the figures.
// A file is listed from its head only when the rest of it is there: as long
// as the head says, or, without that length, ending as a record written
// here ends; anything else is read whole, and a cut file is unreadable.
TEST_F(StoreTest, ListFieldsComeFromTheHeadOfAWholeFileAndOthersListWhole) {
    using records::ChatItem;
    const fs::path folder = folder_of(ada());
    records::SavedConversation c = titled("from the head", ada(), 1'700'000'100);
    c.cwd = "/src";
    c.source = records::ConversationSource::Worker;
    c.plan = records::SavedPlan{.title = "Plan", .markdown = std::string(300'000, 'p')};
    ChatItem::Assistant answer{.text = "done", .done = true};
    answer.usage = records::UsageView{.prompt_tokens = 7, .completion_tokens = 3, .model = "m1", .total_ms = 40};
    // The first prompt is blank, so the list must show the second one, and its quotes check that
    // escaped text comes back unescaped.
    c.items = {ChatItem{ChatItem::User{"  "}}, ChatItem{ChatItem::User{"the first \"real\" prompt"}}, ChatItem{answer}};
    const fs::path head_only = save(folder, "head.json", c);
    records::SavedConversation whole = c;
    whole.title = "old format";
    const fs::path old = folder / "old.json";
    // The plain serializer writes no summary, which gives a file of the older kind.
    std::ofstream(old) << records::serialize_saved_conversation(whole);

    const std::string bytes = *platform::read_file_text(head_only);
    EXPECT_TRUE(bytes.starts_with("{\n  \"summary\": {\n    \"turns\": 1,")) << bytes.substr(0, 80);
    // The length covers the whole file, including the digits of the length itself.
    EXPECT_NE(bytes.find("\"bytes\": " + std::to_string(bytes.size()) + "\n"), std::string::npos)
        << "the head holds the file's length";
    EXPECT_EQ(records::parse_saved_conversation(bytes).value(), c) << "the record reader skips the summary";
    ASSERT_EQ(read_saved_conversation(head_only).value(), c);
    // Whole files another writer, or the version before the length, left.
    records::SavedConversation compact = c;
    compact.title = "compact";
    // save() runs first as an argument, then its file is replaced by the same JSON without white
    // space. nlohmann's json also sorts the keys, so the summary no longer comes first, and the
    // length it holds is that of the longer file. Only a whole read can list this one.
    temp.write("data/accounts/" + ada() + "/conversations/compact.json",
               nlohmann::json::parse(*platform::read_file_text(save(folder, "compact.json", compact))).dump());
    std::string unsized = bytes;
    const std::size_t length_at = unsized.find(",\n    \"bytes\": ");
    ASSERT_NE(length_at, std::string::npos);
    // Removes the comma, the line break and the length field up to the next line break, leaving
    // valid JSON. The search starts two characters on, past the break that belongs to the match
    // itself.
    unsized.erase(length_at, unsized.find('\n', length_at + 2) - length_at);
    // The new title is one character longer than the old, which does no harm because no length is
    // left in this file to disagree.
    unsized.replace(unsized.find("from the head"), 13, "without length");
    temp.write("data/accounts/" + ada() + "/conversations/unsized.json", unsized);
    // Cut after the head.
    std::ofstream(head_only, std::ios::trunc) << bytes.substr(0, bytes.find("\"items\": [") + 11) << "{ \"User\": ";
    // With no length in the head, only the missing end shows that this file was cut.
    temp.write("data/accounts/" + ada() + "/conversations/unsized-cut.json",
               unsized.substr(0, unsized.find("\"items\": [") + 40));

    // Damaged inside, its head and length intact: listed from its head (the
    // transcript is not read), refused when opened.
    std::string damaged = bytes;
    // One character is swapped for another, so the size still matches the head while the JSON
    // inside the transcript no longer parses.
    damaged[damaged.find("{", damaged.find("\"items\": [")) ] = '#';
    const fs::path damaged_file = temp.write("data/accounts/" + ada() + "/conversations/damaged.json", damaged);

    std::vector<ConversationEntry> list = scanned_list();
    // The two are head.json and unsized-cut.json. damaged.json is not among them, because its
    // transcript was not read.
    EXPECT_EQ(take_unreadable_conversations_report(), std::optional<std::size_t>(2));
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.title < b.title; });
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].title, "compact");
    // This entry comes from damaged.json. head.json has the same title, but it was cut above and
    // is not listed.
    EXPECT_EQ(list[1].title, "from the head");
    EXPECT_EQ(list[2].title, "old format");
    EXPECT_EQ(list[3].title, "without length");
    const Result<records::SavedConversation> opened_damaged = read_saved_conversation(damaged_file);
    ASSERT_FALSE(opened_damaged);
    EXPECT_TRUE(opened_damaged.error().detail.starts_with("the file is damaged: ")) << opened_damaged.error().detail;
    // All four files were made from one record, so every field except the title must agree however
    // the file was read. The tokens are 7 + 3 = 10.
    for (const ConversationEntry& e : list) {
        SCOPED_TRACE(e.title);
        EXPECT_EQ(e.cwd, "/src");
        EXPECT_EQ(e.source, records::ConversationSource::Worker);
        EXPECT_EQ(e.updated.time_since_epoch(), std::chrono::seconds(1'700'000'100));
        EXPECT_EQ(e.turns, 1u);
        EXPECT_EQ(e.tokens, 10u);
        EXPECT_EQ(e.total_ms, 40u);
        EXPECT_EQ(e.model, "m1");
        EXPECT_EQ(e.first_prompt, "the first \"real\" prompt");
    }
    EXPECT_EQ(read_saved_conversation(old).value(), whole);
    const Result<records::SavedConversation> cut = read_saved_conversation(head_only);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().detail.starts_with("the file is damaged: ")) << cut.error().detail;
    // damaged.json adds its prompt too, although opening it fails.
    EXPECT_EQ(recent_agent_prompts(5).size(), 4u) << "prompts come from the list, not from the files";
}

// Finds a line such as "VmHWM:   1234 kB". std::stoul skips the blanks and stops at the unit, so
// the result is in KiB; a field that is not there gives 0.
std::size_t status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stoul(line.substr(field.size()));
    return 0;
}

// A long file from before the head streams by: a whole parse held its text
// and its record at once, twice its size.
// A saved file is written as it is serialised, never held whole: it is the
// document byte for byte, escapes and characters cut across its pieces too.
TEST_F(StoreTest, AFileWrittenInPiecesIsTheDocument) {
    using records::ChatItem;
    std::string answer;
    // Quotes, a tab, a control character and letters of two and three bytes fill the text, so a
    // cut between pieces can fall inside an escape or a character.
    for (int i = 0; answer.size() < 300'000; ++i) answer += "line \"" + std::to_string(i) + "\"\t\x01 ünïcödé ✓\n";
    records::SavedConversation c = titled("pieces", ada(), 1'700'000'200);
    c.items = {ChatItem{ChatItem::User{"prompt"}}, ChatItem{ChatItem::Assistant{.text = answer, .done = true}}};
    const ConversationDocument document = conversation_document(c);
    const std::string bytes = *platform::read_file_text(save(folder_of(ada()), "pieces.json", c));
    // Compares inside EXPECT_TRUE so that a failure does not print two texts of over 300,000
    // bytes.
    EXPECT_TRUE(bytes == document.head + std::string(document.body_rest()));
    // The length worked out from the record alone must match the file, since the head states it
    // before the rest is written.
    EXPECT_EQ(conversation_document_bytes(c), bytes.size());
}

TEST_F(StoreTest, ALongFileWithoutAHeadListsInLittleMemory) {
    using records::ChatItem;
    constexpr std::size_t kAnswers = 64, kAnswerBytes = 1 << 20;
    ChatItem::Assistant answer{.text = std::string(kAnswerBytes, 'x'), .done = true};
    answer.usage = records::UsageView{.prompt_tokens = 2, .completion_tokens = 1, .model = "m", .total_ms = 5};
    const fs::path file = folder_of(ada()) / "old-and-long.json";
    fs::create_directories(file.parent_path());
    {
        // Written by hand because the store's own writer would put a summary in front. One
        // serialized answer of 1 MiB is repeated 64 times, so the test does not hold the whole
        // file either.
        std::ofstream out(file);
        out << R"({"title": "old and long", "created_epoch": 1700000200, "owner_uid": ")" << ada()
            << R"(", "items": [{"User": "  "}, {"User": "the prompt"})";
        const std::string item = records::write_json(ChatItem{answer});
        for (std::size_t i = 0; i < kAnswers; ++i) out << ",\n" << item;
        out << "]}\n";
    }
    // Lets go of the large text before the measurement, so that it is not part of the starting
    // level.
    answer = {};
    ASSERT_GT(fs::file_size(file), kAnswers * kAnswerBytes);

    // On Linux, writing 5 here resets the peak resident size to the present one. Without it a
    // higher peak from an earlier test would hide the growth caused by the scan.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t before = status_kib("VmHWM:");
    const std::vector<ConversationEntry> list = scan_conversations();
    const double growth_mib = static_cast<double>(status_kib("VmHWM:") - before) / 1024;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].title, "old and long");
    EXPECT_EQ(list[0].first_prompt, "the prompt");
    EXPECT_EQ(list[0].turns, kAnswers);
    // Each answer has 2 + 1 tokens, which makes 192 for the 64 of them.
    EXPECT_EQ(list[0].tokens, 3 * kAnswers);
    EXPECT_EQ(list[0].model, "m");
    EXPECT_LT(growth_mib, 24) << "one answer at a time, not the " << kAnswers << " MiB file";
    std::ofstream(file, std::ios::app) << "{";
    EXPECT_TRUE(scan_conversations().empty()) << "anything after the record makes it unreadable";
}

TEST_F(StoreTest, EqualDatesKeepTheDirectoryOrder) {
    // All three dates are equal, so sorting by date has to leave the entries in the order in which
    // they were read.
    for (const char* name : {"c.json", "a.json", "b.json"}) save(folder_of(ada()), name, titled(name, "", 1'000));
    std::vector<std::string> listed;
    // The order of a directory is up to the file system, so the expected order is read from the
    // same folder and not written down.
    for (fs::directory_iterator it(folder_of(ada())), end; it != end; ++it) listed.push_back(it->path().string());
    std::vector<std::string> scanned;
    for (const ConversationEntry& e : scan_conversations()) scanned.push_back(e.path.string());
    EXPECT_EQ(scanned, listed);
}

TEST_F(StoreTest, TheListIsCachedForFifteenSecondsAndRescannedOnChange) {
    save(folder_of(ada()), "1.json", titled("one", "", 1));
    // This call also starts the background scan that the next line waits for.
    EXPECT_TRUE(list_conversations().empty()) << "the first call returns at once";
    ASSERT_TRUE(wait_for_scan());
    ASSERT_EQ(list_conversations().size(), 1u);

    save(folder_of(ada()), "2.json", titled("two", "", 2));
    clock.advance(14s);
    EXPECT_EQ(list_conversations().size(), 1u);
    EXPECT_FALSE(conversation_list_is_refreshing()) << "14 s is not stale";
    // The manual clock now stands at exactly 15 s, which already counts as stale. The next call
    // starts a scan and still returns the copy it has.
    clock.advance(1s);
    EXPECT_EQ(list_conversations().size(), 1u) << "the old copy while the scan runs";
    ASSERT_TRUE(wait_for_scan());
    EXPECT_EQ(list_conversations().size(), 2u);

    save(folder_of(ada()), "3.json", titled("three", "", 3));
    // Marking a change keeps the old list on show while the new scan runs, whereas
    // invalidate_conversation_list() below drops it at once.
    mark_conversations_changed();
    EXPECT_EQ(list_conversations().size(), 2u) << "the previous list until the scan ends";
    ASSERT_TRUE(wait_for_scan());
    // The newest entry comes first, and this one has the highest update time.
    EXPECT_EQ(list_conversations().front().title, "three");

    invalidate_conversation_list();
    EXPECT_TRUE(list_conversations().empty()) << "empty until the scan ends";
    ASSERT_TRUE(wait_for_scan());
    EXPECT_EQ(list_conversations().size(), 3u);
}

// A scan reads a file again only when its size or change time differs from
// the last scan's, so large conversations are not parsed every 15 s.
TEST_F(StoreTest, AScanReadsOnlyTheFilesThatChanged) {
    const fs::path folder = folder_of(ada());
    save(folder, "kept.json", titled("kept", "", 1));
    save(folder, "changed.json", titled("changed", "", 2));
    ASSERT_EQ(scan_conversations().size(), 2u);

    // Same size and change time: taken as read before, bytes unseen.
    const fs::path kept = folder / "kept.json";
    const auto size = fs::file_size(kept);
    const auto written = fs::last_write_time(kept);
    // The contents become blanks of the same length and the time is put back afterwards, since
    // writing changes it. Blanks are not a conversation, so if the scan opened the file, "kept"
    // would vanish from the list.
    std::ofstream(kept, std::ios::trunc) << std::string(size, ' ');
    fs::last_write_time(kept, written);
    save(folder, "changed.json", titled("changed again", "", 3));
    std::set<std::string> titles;
    for (const ConversationEntry& e : scan_conversations()) titles.insert(e.title);
    EXPECT_EQ(titles, (std::set<std::string>{"kept", "changed again"}));

    // Only the time differs now, and that is enough: the file is read again, its blanks do not
    // parse, and it drops out.
    fs::last_write_time(kept, written + 1s);
    const std::vector<ConversationEntry> after = scan_conversations();
    ASSERT_EQ(after.size(), 1u) << "a changed time reads the file again";
    EXPECT_EQ(after[0].title, "changed again");
}

// Opens the writing end of one of the FIFOs once the scan waits in its
// open; false after 10 s. The scan reads nothing from a FIFO: the writer's
// open is what lets it go on.
bool release_one(std::vector<fs::path>& fifos) {
    for (int i = 0; i < 2000; ++i) {
        for (auto it = fifos.begin(); it != fifos.end(); ++it) {
            // Opening a FIFO for writing without blocking fails while nobody has it open for
            // reading, so success proves that the scan is waiting at this one.
            const int writer = ::open(it->c_str(), O_WRONLY | O_NONBLOCK);
            if (writer < 0) continue;
            ::close(writer);
            // Taken off the list so the next call waits for the other FIFO. Erasing makes the
            // loop's iterator invalid, hence the return right after it.
            fifos.erase(it);
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST_F(StoreTest, AScanFromBeforeAnAccountSwitchIsDropped) {
    // Two FIFOs named like conversations hold the scan twice: the account
    // switches after the first lets it go, and it cannot end before the
    // second does.
    save(folder_of(ada()), "ada.json", titled("ada's"));
    std::vector<fs::path> fifos{folder_of(ada()) / "hold1.json", folder_of(ada()) / "hold2.json"};
    for (const fs::path& fifo : fifos) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // release_one() removes entries from its list, so a copy is kept for the clean-up at the end.
    const std::vector<fs::path> made = fifos;
    list_conversations();
    ASSERT_TRUE(release_one(fifos)) << "the scan never reached a FIFO";
    // The scan is still held by the second FIFO, so the switch certainly happens while ada's
    // folder is being read.
    set_current_account(bob());
    ASSERT_TRUE(release_one(fifos)) << "the scan never reached the second FIFO";
    ASSERT_TRUE(wait_for_scan());
    // Ada's finished scan must not fill the list. The second wait lets any scan for bob's folder
    // end, so the empty list after it is a result and not just a list that has not been read yet.
    EXPECT_TRUE(list_conversations().empty()) << "ada's list must not show while bob is signed in";
    ASSERT_TRUE(wait_for_scan());
    EXPECT_TRUE(list_conversations().empty()) << "bob has no conversations";
    // Opening a FIFO for reading blocks until a writer comes, so one left behind would hang any
    // later scan of this folder.
    for (const fs::path& fifo : made) fs::remove(fifo);
}

// The account became known while the signed-out list was read (QOV_TOKEN at
// start): the account's list is read at once and the window woken, rather
// than "No conversations yet" until something else repaints.
TEST_F(StoreTest, AnAccountLearnedMidScanIsListedAtOnce) {
    // Atomic because the hook adds to it from another thread while this one polls it below.
    std::atomic<int> woken{0};
    // This call replaces the fixture's hooks as a whole, so the data folder and the clock have to
    // be given again.
    convo::set_store_hooks(
        {.data_dir = [this] { return data(); }, .list_scanned = [&woken] { ++woken; }, .clock = &clock});
    set_current_account(std::nullopt);
    save(folder_of(ada()), "ada.json", titled("ada's"));
    const fs::path signed_out = data() / "accounts" / "local" / "conversations";
    fs::create_directories(signed_out);
    // Two FIFOs hold the signed-out scan: the account is learned between them.
    std::vector<fs::path> fifos{signed_out / "hold1.json", signed_out / "hold2.json"};
    for (const fs::path& fifo : fifos) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    list_conversations();
    ASSERT_TRUE(release_one(fifos)) << "the scan never reached a FIFO";
    // Falls between the two FIFOs, so the signed-out scan has begun and cannot have ended.
    set_current_account(ada());
    ASSERT_TRUE(release_one(fifos)) << "the scan never reached the second FIFO";
    for (int i = 0; i < 2000 && woken.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    // The dropped signed-out scan must not wake the window; only the scan of ada's folder does.
    ASSERT_EQ(woken.load(), 1) << "one wake, after the scan that counts";
    // No wait comes before this call, because the wake promises that the list is ready.
    const std::vector<ConversationEntry> listed = list_conversations();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].title, "ada's");
    fs::remove_all(signed_out);
    // The hook holds a reference to the local counter, so it is replaced before the counter goes
    // out of scope.
    convo::set_store_hooks({.data_dir = [this] { return data(); }, .clock = &clock});
}

TEST_F(StoreTest, CountsAreCachedForTenSeconds) {
    save(folder_of(bob()), "1.json", titled("b1"));
    save(folder_of(bob()), "2.json", titled("b2"));
    save(folder_of("0123456789abcdef"), "1.json", titled("c1"));
    fs::create_directories(folder_of("fedcba9876543210"));  // an account with none
    save(folder_of("local"), "1.json", titled("l1"));
    save(data() / "conversations", "old.json", titled("legacy"));
    save(folder_of(ada()), "own.json", titled("own"));
    // Bob's two files and the one of the other account make 3 in 2 accounts. The account with an
    // empty folder is not counted, and neither is ada's own file.
    const ConversationCounts counts{
        .other_accounts_total = 3, .other_accounts = 2, .signed_out = 1, .legacy = 1, .signed_out_stems = {"1"}};
    EXPECT_EQ(conversation_counts(), counts);
    EXPECT_EQ(signed_out_to_offer(counts, {}), 1u);
    // The set names the stems held by live sessions, and these are taken off the offer. Stem "1"
    // matches the only signed-out file and leaves 0, while "2" matches nothing.
    EXPECT_EQ(signed_out_to_offer(counts, {"1"}), 0u) << "its live session moves it into the account";
    EXPECT_EQ(signed_out_to_offer(counts, {"2"}), 1u);

    save(folder_of("local"), "2.json", titled("l2"));
    clock.advance(9s);
    EXPECT_EQ(conversation_counts().signed_out, 1u) << "9 s: cached";
    // The cache ends at exactly 10 s, not after it.
    clock.advance(1s);
    EXPECT_EQ(conversation_counts().signed_out, 2u) << "10 s: counted again";
    save(folder_of("local"), "3.json", titled("l3"));
    invalidate_conversation_counts();
    EXPECT_EQ(conversation_counts().signed_out, 3u);

    // The clock has not moved and nothing was invalidated, so the change of account alone must
    // lead to a new count.
    set_current_account(std::nullopt);
    const ConversationCounts signed_out = conversation_counts();
    EXPECT_EQ(signed_out.signed_out, 0u) << "the signed-out folder is the current one";
    // Ada's folder now counts as another account's: 3 + 1 = 4 conversations in 2 + 1 = 3 accounts.
    EXPECT_EQ(signed_out.other_accounts_total, 4u);
    EXPECT_EQ(signed_out.other_accounts, 3u);
}

TEST_F(StoreTest, LastConversationIsCheckedAndCached) {
    const fs::path mine = save(folder_of(ada()), "mine.json", titled("mine", ada()));
    EXPECT_FALSE(has_last_conversation());
    set_last_conversation(mine);
    // The file holds the bare path, without a line break at the end.
    EXPECT_EQ(test::read_file(data() / "accounts" / ada() / "last_conversation"), mine.string());
    EXPECT_EQ(read_last_conversation(), mine);

    const fs::path theirs = save(folder_of(ada()), "theirs.json", titled("theirs", bob()));
    const fs::path broken = temp.write("broken.json", "not json");
    // Four targets that must be refused: another account's conversation, text that is not JSON, a
    // directory, and a file that does not exist.
    for (const fs::path& target : {theirs, broken, folder_of(ada()), folder_of(ada()) / "gone.json"}) {
        SCOPED_TRACE(target.string());
        temp.write("data/accounts/" + ada() + "/last_conversation", "  " + target.string() + "\n");
        EXPECT_FALSE(read_last_conversation());
    }
    // read_last_conversation() looks at the disk each time, while the cached value still names the
    // first file even though the stored path has changed since.
    EXPECT_EQ(cached_last_conversation(), mine) << "cached since it was set";
    set_current_account(bob());
    // Going to bob and back drops the cached value. The file on disk still names gone.json from
    // the last round of the loop, so reading it again gives nothing.
    set_current_account(ada());
    EXPECT_FALSE(cached_last_conversation()) << "read again after an account change";
    clear_last_conversation();
    EXPECT_FALSE(fs::exists(data() / "accounts" / ada() / "last_conversation"));
    EXPECT_FALSE(has_last_conversation());
}

TEST_F(StoreTest, AtomicWritesReportFailureAndLeaveNoTemporaryFile) {
    const fs::path folder = folder_of(ada());
    const fs::path target = save(folder, "123-a.json", titled("first"));
    // Writing over an existing conversation is the normal case and must replace it.
    ASSERT_TRUE(write_saved_conversation(target, titled("second")));
    EXPECT_EQ(load_saved_conversation(target)->title, "second");

    // The writer does not create folders. The error has to name the path, so that the message
    // tells what could not be written.
    const Result<void> missing = write_saved_conversation(folder / "no-such" / "x.json", titled("x"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().detail.find("no-such"), std::string::npos);

    // A file cannot take the place of a directory, so this save fails too. The loop below then
    // checks that neither failure left a partial file behind.
    fs::create_directories(folder / "taken.json" / "inside");  // a folder where the file should go
    EXPECT_FALSE(write_saved_conversation(folder / "taken.json", titled("x")));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp-")) << entry.path();
    EXPECT_EQ(load_saved_conversation(target)->title, "second");
}

TEST_F(StoreTest, MovingToAnotherFileSystemCopiesAndDeletes) {
    const fs::path shm = "/dev/shm";
    // The test needs a second file system, as a rename cannot cross from one to another and the
    // copy is tried only then.
    if (!fs::is_directory(shm)) GTEST_SKIP() << "no tmpfs at /dev/shm";
    const fs::path there = shm / ("qov-move-" + std::to_string(::getpid()));
    fs::create_directories(there);
    const fs::path source = save(folder_of(ada()), "m.json", titled("moved"));
    const std::string bytes = test::read_file(source);
    struct stat a {}, b {};
    ASSERT_EQ(::stat(source.c_str(), &a), 0);
    ASSERT_EQ(::stat(there.c_str(), &b), 0);
    EXPECT_NE(a.st_dev, b.st_dev) << "the rename must fail for the copy to be tried";
    EXPECT_TRUE(move_conversation_file(source, there / "m.json"));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(test::read_file(there / "m.json"), bytes);
    // A missing source must be reported as a failure and must not leave an empty file at the
    // destination.
    EXPECT_FALSE(move_conversation_file(folder_of(ada()) / "absent.json", there / "absent.json"));
    EXPECT_FALSE(fs::exists(there / "absent.json"));
    // This folder is outside the fixture's temporary directory, so it is not removed along with
    // it.
    fs::remove_all(there);
}

TEST_F(StoreTest, NewStemsSkipFilesAndLiveSessions) {
    const fs::path folder = folder_of(ada());
    // A stem that is free comes back unchanged; numbering starts at 2 and only when the name is
    // taken.
    EXPECT_EQ(free_conversation_stem(folder, "1700000000-fix"), "1700000000-fix");
    save(folder, "1700000000-fix.json", titled("a"));
    EXPECT_EQ(free_conversation_stem(folder, "1700000000-fix"), "1700000000-fix-2");
    // The check is given the full path of the candidate file, not its stem, so a live session can
    // be compared by the file it will save to.
    const auto held = [&](const fs::path& file) { return file == folder / "1700000000-fix-2.json"; };
    EXPECT_EQ(free_conversation_stem(folder, "1700000000-fix", held), "1700000000-fix-3");
}

// Two instances on one home sending the same prompt in the same second each
// computed the same stem before either saved, and one overwrote the other.
TEST_F(StoreTest, ANewStemIsClaimedBeforeItIsSaved) {
    const fs::path folder = conversations_dir();
    const std::string first = free_conversation_stem(folder, "1700000000-same");
    // Nothing is saved between the two calls, so the second can differ only because the first left
    // a file under the name it returned.
    const std::string second = free_conversation_stem(folder, "1700000000-same");  // the other instance
    EXPECT_EQ(first, "1700000000-same");
    EXPECT_EQ(second, "1700000000-same-2");
    EXPECT_TRUE(fs::exists(folder / (second + ".json")));
}

// Every prompt and answer is in these files: other users may not read them.
TEST_F(StoreTest, FoldersAndFilesAreTheUsersAlone) {
    const fs::path folder = conversations_dir();
    ASSERT_TRUE(write_saved_conversation(folder / "1-a.json", titled("a")));
    const auto mode = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        // The mask drops the file type and keeps the permission bits, so files and folders can be
        // compared in the same way.
        return info.st_mode & 0777;
    };
    EXPECT_EQ(mode(folder / "1-a.json"), 0600u);
    // The claimed file exists before any text is saved into it, and it must be private from that
    // moment.
    EXPECT_EQ(mode(folder / (free_conversation_stem(folder, "2-b") + ".json")), 0600u);
    // The conversation folder, the account's folder and the folder above all accounts are checked,
    // because creating the first may create the other two.
    for (const fs::path& dir : {folder, folder.parent_path(), folder.parent_path().parent_path()}) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(mode(dir), 0700u);
    }
}

TEST_F(StoreTest, StaleTemporaryFilesAreRemovedAtStart) {
    const fs::path folder = folder_of(ada());
    fs::create_directories(folder);
    std::ofstream(folder / ".tmp-1-a.abc") << "half a save";
    std::ofstream(folder / ".tmp-2-b.def") << "a save in progress";
    // Only age tells an abandoned save from a running one: this file is made an hour old, while
    // the other keeps its fresh time and must survive.
    fs::last_write_time(folder / ".tmp-1-a.abc", fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Called for its side effect, since asking for the folder is what clears out the old temporary
    // files.
    conversations_dir();
    EXPECT_FALSE(fs::exists(folder / ".tmp-1-a.abc"));
    EXPECT_TRUE(fs::exists(folder / ".tmp-2-b.def"));
}

TEST_F(StoreTest, DeleteAllKeepsOtherFilesAndRemembersTheIds) {
    const fs::path folder = folder_of(ada());
    for (const char* name : {"1-a.json", "2-b.json", "3-c.json"}) save(folder, name, titled(name));
    // Neither the text file nor the spilled text in the subfolder is a conversation, so both stay
    // and the count below is 3.
    temp.write("data/accounts/" + ada() + "/conversations/notes.txt", "keep");
    temp.write("data/accounts/" + ada() + "/conversations/evicted/s/1.txt", "spilled");
    EXPECT_EQ(delete_all_conversations_of(current_account_id()), 3u);
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "evicted" / "s" / "1.txt"));
    const auto removed = [] {
        std::vector<std::string> ids = removed_conversation_ids();
        // Sorted because the files may be deleted in any order the directory gives.
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(removed(), (std::vector<std::string>{"1-a", "2-b", "3-c"}));
    // Writing a conversation takes its id off the removed list, which would otherwise keep a file
    // that exists marked as deleted.
    save(folder, "2-b.json", titled("again"));
    EXPECT_EQ(removed(), (std::vector<std::string>{"1-a", "3-c"})) << "saved again: wanted again";
    set_current_account(bob());
    EXPECT_TRUE(removed_conversation_ids().empty()) << "per account";
}

TEST(ConversationTitle, TrimsAndCutsAtFortyEightCharacters) {
    const std::string forty_eight(48, 'x');
    struct Case { std::string prompt, title; };
    // Exactly 48 characters stay whole and a 49th brings the ellipsis. In the third case the cut
    // after 48 falls on a blank, which is trimmed before the ellipsis is added. Blanks and line
    // breaks inside a title are kept. The last case counts characters and not bytes: 47 letters
    // and é are 48 characters in 49 bytes, so only the z is cut.
    const Case cases[] = {
        {forty_eight, forty_eight},
        {forty_eight + "y", forty_eight + "…"},
        {"  " + std::string(47, 'a') + "  bc", std::string(47, 'a') + "…"},
        {" \t\n ", "New conversation"},
        {"  fix  the\ntests  ", "fix  the\ntests"},
        {std::string(47, 'a') + "é" + "z", std::string(47, 'a') + "é…"},
    };
    for (const Case& c : cases) EXPECT_EQ(conversation_title(c.prompt), c.title) << c.prompt;
}

TEST_F(StoreTest, RecentPromptsTakeTheFirstNonBlankPromptOfEachEntry) {
    using records::ChatItem;
    // The dates 300, 200 and 100 fix the order as a, b, c, and b has no prompt at all.
    records::SavedConversation a = titled("a", "", 300);
    a.items = {ChatItem{ChatItem::User{"   "}}, ChatItem{ChatItem::User{" fix it "}}, ChatItem{ChatItem::User{"later"}}};
    records::SavedConversation b = titled("b", "", 200);
    records::SavedConversation c = titled("c", "", 100);
    c.items = {ChatItem{ChatItem::User{"third"}}};
    save(folder_of(ada()), "a.json", a);
    save(folder_of(ada()), "b.json", b);
    save(folder_of(ada()), "c.json", c);
    // Recent prompts are taken from the cached list, so it has to be filled first.
    scanned_list();
    // The limit applies to conversations, not to prompts: the first two are a and b, and only a
    // has one. Blanks around the prompt are kept.
    EXPECT_EQ(recent_agent_prompts(2), (std::vector<RecentPrompt>{{" fix it ", 300}})) << "b counts towards the two";
    // All three conversations are within the limit now, so the prompts of a and c are returned.
    EXPECT_EQ(recent_agent_prompts(5).size(), 2u);
}

} // namespace
} // namespace qov::agent::convo
