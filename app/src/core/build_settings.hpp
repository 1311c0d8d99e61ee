// app/src/core/build_settings.hpp
#pragma once
#include <string_view>

namespace qov::build {

// Addresses fixed at build time. A build for another deployment changes them
// here and nowhere else.

// The hosted relay, used when QOV_RELAY_URL is not set.
inline constexpr std::string_view kRelayUrl = "https://relay.qov.dev";
inline constexpr std::string_view kWebSite = "https://qov.dev";
inline constexpr std::string_view kForgotPasswordPage = "https://qov.dev/forgot";
inline constexpr std::string_view kDocsUrl = "https://docs.qov.dev";
inline constexpr std::string_view kChangelogUrl = "https://qov.dev/changelog";
inline constexpr std::string_view kRepositoryUrl = "https://github.com/qov-dev/qov";
inline constexpr std::string_view kIssueTrackerUrl = "https://github.com/qov-dev/qov/issues";
// The public git host whose SSH and https remotes name one project.
inline constexpr std::string_view kGitHost = "github.com";
// The label of the link to the source repository.
inline constexpr std::string_view kGitHostLabel = "GitHub";

// The release manifest, read unless QOV_UPDATE_API names another.
inline constexpr std::string_view kUpdateManifestUrl = "https://qov.dev/latest.json";
// The Ed25519 key that signs every release's checksum file (the base64 line
// of `openssl pkey -pubout`). A build that tests releases signed by another
// key passes -DQOV_RELEASE_PUBLIC_KEY=... to cmake instead of editing this.
inline constexpr std::string_view kReleasePublicKey = "MCowBQYDK2VwAyEATCWhbKrafn1nJhN7Dxo7S0pEmZ5mGe2bkoq1TZGVuWs=";

} // namespace qov::build
