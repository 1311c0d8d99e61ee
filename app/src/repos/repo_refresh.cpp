// app/src/repos/repo_refresh.cpp
#include "app/src/repos/repo_refresh.hpp"

namespace qov::repos {

void repo_refresh_thread(platform::Sender<RepoRefresh> sender, std::filesystem::path,
                         std::optional<std::filesystem::path>) {
    sender.send(RepoRefresh{});
}

} // namespace qov::repos
