// tests/app/agent/convo/store_fixture.hpp
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/src/agent/convo/store.hpp"
#include "app/src/records/conversation.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::test {

// The store working in a fresh data directory on a manual clock, signed in
// as `kAda` unless a test switches; the process-wide caches start empty.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() {
        // The hook captures this and the clock is passed by address, so both must stay valid until
        // the destructor takes the hooks away. The members are already built when this body runs.
        agent::convo::set_store_hooks({.data_dir = [this] { return data(); }, .clock = &clock});
        // Going through the signed-out state first makes the next call a real change of account,
        // and that is what drops the values cached per account.
        agent::convo::set_current_account(std::nullopt);
        agent::convo::set_current_account(ada());
        agent::convo::invalidate_conversation_counts();
    }
    ~StoreTest() override {
        // A scan still running may call data_dir, so it has to end before the hooks are cleared
        // and the members destroyed.
        wait_for_scan();
        agent::convo::set_current_account(std::nullopt);
        agent::convo::set_store_hooks({});
    }

    static std::string ada() { return agent::convo::account_id_from_email("ada@example.org"); }
    static std::string bob() { return agent::convo::account_id_from_email("bob@example.org"); }
    std::filesystem::path data() const { return temp.path() / "data"; }
    // Builds the path by hand, without asking the store, so tests can check the store's own answer
    // against it. It does not create the folder.
    std::filesystem::path folder_of(const std::string& account) const {
        return data() / "accounts" / account / "conversations";
    }

    // A conversation file with the given fields in `folder`.
    static std::filesystem::path save(const std::filesystem::path& folder, const std::string& name,
                                      records::SavedConversation conversation) {
        // The store's writer fails when the folder is missing, so it is created here.
        std::filesystem::create_directories(folder);
        const std::filesystem::path path = folder / name;
        EXPECT_TRUE(agent::convo::write_saved_conversation(path, conversation));
        return path;
    }
    // An update time of 0 stands for no stored date, which lets tests exercise the other sources
    // of a date.
    static records::SavedConversation titled(std::string title, std::string owner = "", std::uint64_t updated = 0) {
        records::SavedConversation c;
        c.title = std::move(title);
        c.owner_uid = std::move(owner);
        c.updated_at = updated;
        return c;
    }

    static bool wait_for_scan() {
        // Waits for at most 2000 steps of 5 ms, about 10 s, in real time because the manual clock
        // does not drive the scan thread.
        for (int i = 0; i < 2000 && agent::convo::conversation_list_is_refreshing(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !agent::convo::conversation_list_is_refreshing();
    }
    // The list once the scan it starts has finished.
    static std::vector<agent::convo::ConversationEntry> scanned_list() {
        // This call only starts the scan and returns the old list; the one after the wait returns
        // the new one.
        agent::convo::list_conversations();
        wait_for_scan();
        return agent::convo::list_conversations();
    }

    TempDir temp;
    platform::ManualClock clock;
};

} // namespace qov::test
