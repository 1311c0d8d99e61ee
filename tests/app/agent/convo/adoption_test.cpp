// tests/app/agent/convo/adoption_test.cpp
#include "app/src/agent/convo/adoption.hpp"

#include <fstream>

#include "tests/app/agent/convo/store_fixture.hpp"

namespace qov::agent::convo {
namespace {

namespace fs = std::filesystem;
using test::StoreTest;

// Adds to the signed-in store fixture the path of the older shared folder and the two session
// files. The data directory is new for each test, so every file a case needs has to be written in
// that case.
class Adoption : public StoreTest {
protected:
    fs::path legacy() const { return data() / "conversations"; }
    // The migration takes its account from these files, not from set_current_account: the fixture
    // has already made ada current, yet nothing moves until they exist. Both are written because
    // an e-mail without a token gives no account.
    void sign_in_files(const std::string& email) {
        temp.write("data/auth_token", "tok");
        temp.write("data/auth_email", email);
    }
    // Reads the owner back from disk, so the stamping checks see what was really saved.
    std::string owner(const fs::path& file) { return load_saved_conversation(file).value().owner_uid; }
};

TEST_F(Adoption, MigrationMovesRenamesAndStampsTheOlderFolder) {
    // The capitals do not matter. The id is computed from the lower-cased address, so the target
    // is the same folder as folder_of(ada()).
    sign_in_files("Ada@Example.org");
    // Each name below stands for one outcome: "free" has no counterpart in the account, "same" is
    // identical on both sides, "clash" differs, and "stuck" differs while its fallback name is
    // taken too.
    save(legacy(), "free.json", titled("free"));
    save(legacy(), "same.json", titled("same"));
    save(folder_of(ada()), "same.json", titled("same"));
    save(legacy(), "clash.json", titled("legacy clash"));
    save(folder_of(ada()), "clash.json", titled("account clash"));
    save(legacy(), "stuck.json", titled("legacy stuck"));
    save(folder_of(ada()), "stuck.json", titled("account stuck"));
    // The fallback name is the stem plus "-from-legacy". Taking it beforehand leaves the older
    // stuck.json with nowhere to go.
    save(folder_of(ada()), "stuck-from-legacy.json", titled("taken too"));
    // Already in the target folder but owned by bob, so it shows that stamping fills in only a
    // missing owner.
    save(folder_of(ada()), "bobs.json", titled("bob's", bob()));
    temp.write("data/conversations/evicted/s/1.txt", "spilled");
    // memory_consent exists only on the older side and moves. memories_export.jsonl exists on both
    // sides, so the account's copy wins and the older one stays where it was.
    temp.write("data/memory_consent", "yes");
    temp.write("data/memories_export.jsonl", "new");
    temp.write("data/accounts/" + ada() + "/memories_export.jsonl", "kept");

    migrate_legacy_conversations(data());

    const fs::path target = folder_of(ada());
    EXPECT_FALSE(fs::exists(legacy() / "free.json"));
    EXPECT_EQ(owner(target / "free.json"), ada()) << "moved and stamped";
    EXPECT_FALSE(fs::exists(legacy() / "same.json")) << "an identical copy is removed";
    EXPECT_EQ(load_saved_conversation(target / "clash-from-legacy.json")->title, "legacy clash");
    EXPECT_EQ(load_saved_conversation(target / "clash.json")->title, "account clash");
    EXPECT_TRUE(fs::exists(legacy() / "stuck.json")) << "both names taken: it stays";
    EXPECT_EQ(owner(target / "bobs.json"), bob()) << "owned files keep their owner";
    EXPECT_EQ(test::read_file(target / "evicted" / "s" / "1.txt"), "spilled");
    EXPECT_EQ(test::read_file(data() / "accounts" / ada() / "memory_consent"), "yes");
    EXPECT_EQ(test::read_file(data() / "accounts" / ada() / "memories_export.jsonl"), "kept");
    EXPECT_TRUE(fs::exists(data() / "memories_export.jsonl"));
    // The note is compared word for word. Its figures are free.json as moved, same.json as already
    // present and clash.json as kept under the other name; stuck.json, which stayed behind,
    // appears in none of them.
    EXPECT_EQ(test::read_file(legacy() / "MIGRATED.txt"),
              "Qov moved saved conversations into per-account folders (QA31-07).\n"
              "They now live in:  accounts/" + ada() + "/conversations/\n"
              "Last pass: 1 moved, 1 already present (identical copy removed),\n"
              "1 kept under a `-from-legacy` name because a different file\n"
              "already had that name.\n"
              "This folder is kept empty so older builds fail visibly rather than\n"
              "silently re-uploading one account's history under another's name.\n");
}

// Three passes over one data directory: no session with a file waiting, no session with an empty
// folder, then bob's session. Only the last one may create an account's folder.
TEST_F(Adoption, MigrationWaitsForAnAccountAndCreatesTheFolderWhenEmpty) {
    save(legacy(), "x.json", titled("x"));
    migrate_legacy_conversations(data());
    EXPECT_TRUE(fs::exists(legacy() / "x.json")) << "nobody signed in: nothing moves";
    EXPECT_FALSE(fs::exists(legacy() / "MIGRATED.txt"));
    fs::remove(legacy() / "x.json");
    migrate_legacy_conversations(data());
    EXPECT_TRUE(fs::is_directory(folder_of("local"))) << "empty: the signed-out folder is made";
    sign_in_files("bob@example.org");
    migrate_legacy_conversations(data());
    EXPECT_TRUE(fs::is_directory(folder_of(bob())));
}

// The steps build on each other. Each adoption writes records, and moving back works from those
// records, so a step put elsewhere changes the counts after it.
TEST_F(Adoption, MoveInAndBackRoundTrip) {
    save(folder_of("local"), "a.json", titled("a"));
    save(folder_of("local"), "b.json", titled("b"));
    save(folder_of("local"), "owned.json", titled("owned", bob()));
    // Text that does not parse cannot be stamped with an owner, so this file has to move byte for
    // byte.
    std::ofstream(folder_of("local") / "broken.json") << "{";
    save(folder_of(ada()), "b.json", titled("ada's own b"));
    decline_adoption();
    EXPECT_TRUE(adoption_declined());
    // The offer counts files without looking at owners: a, b, owned and broken make 4, although
    // the adoption below moves only 3.
    EXPECT_EQ(adoption_offer().value(), (AdoptionOffer{AdoptionOffer::Kind::MoveIn, 4}));

    ASSERT_EQ(adopt_signed_out_conversations().value().moved, 3u);
    EXPECT_FALSE(adoption_declined()) << "a move clears the decline";
    EXPECT_EQ(owner(folder_of(ada()) / "a.json"), ada());
    // ada already has a different b.json, so the adopted one gets the "-adopted" suffix and hers
    // keeps its name.
    EXPECT_EQ(owner(folder_of(ada()) / "b-adopted.json"), ada());
    EXPECT_EQ(test::read_file(folder_of(ada()) / "broken.json"), "{") << "moved unchanged";
    EXPECT_TRUE(fs::exists(folder_of("local") / "owned.json")) << "another account's file is never adopted";
    // A record pairs the former name with the name in the account. Moving back needs both, because
    // they differ for b.json.
    const std::vector<records::AdoptedFile> records = load_adoption_records();
    EXPECT_EQ(records, (std::vector<records::AdoptedFile>{{"a.json", "a.json"}, {"b.json", "b-adopted.json"},
                                                          {"broken.json", "broken.json"}}));
    EXPECT_EQ(adoption_offer().value(), (AdoptionOffer{AdoptionOffer::Kind::MoveIn, 1})) << "owned.json is still there";

    save(folder_of("local"), "c.json", titled("c"));
    ASSERT_EQ(adopt_signed_out_conversations().value().moved, 1u);
    EXPECT_EQ(load_adoption_records().size(), 4u) << "a second adoption adds to the records";

    save(folder_of("local"), "a.json", titled("new signed-out a"));  // the former name is taken now
    // Of the four records, b, broken and c go back. The fourth, a.json, stays in the account with
    // its record because its former name is in use again.
    ASSERT_EQ(move_back_adopted_conversations().value().moved, 3u);
    EXPECT_EQ(owner(folder_of("local") / "b.json"), "") << "back under its former name, unattributed";
    EXPECT_EQ(load_saved_conversation(folder_of("local") / "a.json")->title, "new signed-out a");
    EXPECT_EQ(load_adoption_records(), (std::vector<records::AdoptedFile>{{"a.json", "a.json"}}));
    // The ids are the stems the files had inside the account, hence "b-adopted" and not "b".
    EXPECT_EQ(removed_conversation_ids(), (std::vector<std::string>{"b-adopted", "broken", "c"}))
        << "the relay's copies must not come back";

    // a.json holds the last record. With its file gone nothing can move, the emptied record file
    // is deleted, and the next call has nothing to work from and reports an error.
    fs::remove(folder_of(ada()) / "a.json");
    ASSERT_EQ(move_back_adopted_conversations().value().moved, 0u) << "a vanished file drops its record";
    EXPECT_FALSE(fs::exists(data() / "accounts" / ada() / "adopted_from_local.json"));
    EXPECT_EQ(move_back_adopted_conversations().error(), "There is nothing to move back.");
}

// Another window may have claimed a name in the account a moment ago.
TEST_F(Adoption, MoveInNeverOverwritesAndLeavesNothingBehind) {
    // a.json meets an empty claim, and b.json finds both its own name and "b-adopted" in use. Both
    // must still move, each to the next free name.
    save(folder_of("local"), "a.json", titled("a"));
    save(folder_of("local"), "b.json", titled("b"));
    save(folder_of(ada()), "b.json", titled("ada's b"));
    save(folder_of(ada()), "b-adopted.json", titled("ada's other b"));
    // Opening the stream creates a zero-byte file, which is how a name looks once it is claimed
    // but not yet saved.
    std::ofstream(folder_of(ada()) / "a.json").flush();  // an empty claim

    ASSERT_EQ(adopt_signed_out_conversations().value(), (MovedFiles{2, 0}));
    EXPECT_EQ(fs::file_size(folder_of(ada()) / "a.json"), 0u) << "a claim is never written over";
    EXPECT_EQ(load_saved_conversation(folder_of(ada()) / "a-adopted.json")->title, "a");
    EXPECT_EQ(load_saved_conversation(folder_of(ada()) / "b-adopted.json")->title, "ada's other b");
    EXPECT_EQ(load_saved_conversation(folder_of(ada()) / "b-adopted-2.json")->title, "b");
    EXPECT_EQ(owner(folder_of(ada()) / "b-adopted-2.json"), ada());
    // Checks the source folder as well as the target, since a move could leave a temporary file in
    // either.
    for (const std::string& folder : {std::string("local"), ada()})
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_of(folder)))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp-")) << entry.path();
    EXPECT_EQ(count_conversation_files(folder_of("local")), 0u);
    EXPECT_EQ(load_adoption_records(),
              (std::vector<records::AdoptedFile>{{"a.json", "a-adopted.json"}, {"b.json", "b-adopted-2.json"}}));
}

TEST_F(Adoption, OffersAndErrors) {
    EXPECT_EQ(adoption_offer().error(), "No conversations were saved while you were signed out.");
    // With signed-out files present the offer is to move in. Once they are adopted and records
    // exist, it turns into an offer to move back.
    save(folder_of("local"), "a.json", titled("a"));
    ASSERT_EQ(adopt_signed_out_conversations().value().moved, 1u);
    EXPECT_EQ(adoption_offer().value(), (AdoptionOffer{AdoptionOffer::Kind::MoveBack, 1}));
    // A folder holding only another account's file is not an error: the call succeeds with 0
    // moved.
    save(folder_of("local"), "x.json", titled("x", bob()));
    EXPECT_EQ(adopt_signed_out_conversations().value().moved, 0u) << "nothing of this account to move";
    // A record file that cannot be parsed counts as having no records, and loading it does not
    // fail.
    temp.write("data/accounts/" + ada() + "/adopted_from_local.json", "not json");
    EXPECT_TRUE(load_adoption_records().empty());

    set_current_account(std::nullopt);
    EXPECT_EQ(adoption_offer().error(), "Sign in first — signed-out conversations are already your active history.");
    EXPECT_EQ(adopt_signed_out_conversations().error(), "Sign in first — there is no account to move these into.");
}

TEST(CountsSummary, Sentences) {
    // The first count is conversations in other accounts and the second is how many accounts hold
    // them, so the second is not added to the total: {3, 1, 2, 0} gives 3 + 2 = 5, and {4, 2, 0,
    // 1} gives 4 + 1 = 5. Parts that are zero are left out of the sentence, and all zeros give no
    // sentence.
    struct Case { ConversationCounts counts; bool signed_in; std::optional<std::string> sentence; };
    const Case cases[] = {
        {{3, 1, 2, 0}, true,
         "5 saved conversations on this device are not part of this account — 3 in 1 other account signed in on this "
         "device, 2 saved while signed out."},
        {{1, 1, 0, 0}, false,
         "1 saved conversation on this device belongs to accounts you are not signed in to — 1 in 1 other account "
         "signed in on this device."},
        {{4, 2, 0, 1}, false,
         "5 saved conversations on this device belong to accounts you are not signed in to — 4 in 2 other accounts "
         "signed in on this device, 1 still in Qov's older, pre-account folder."},
        {{0, 0, 1, 0}, true, "1 saved conversation on this device is not part of this account — 1 saved while signed out."},
        {{0, 0, 0, 0}, true, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(conversation_counts_summary(c.counts, c.signed_in), c.sentence);
}

} // namespace
} // namespace qov::agent::convo
