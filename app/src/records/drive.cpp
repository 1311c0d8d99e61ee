// app/src/records/drive.cpp
#include "app/src/records/drive.hpp"

#include "app/src/records/record.hpp"
#include "platform/src/file_io.hpp"

namespace qov::records {

// Converts the Drive's objects to and from JSON and writes them to files. A description per record
// pairs the stored names with the members, and the generic read and write functions do the rest
// from it. The file writers build on the matching to-JSON functions, so a file holds the same text
// that those return. An environment set nests its variables, whose description is defined ahead of
// it because its return type is deduced.
inline const auto& describe(Tag<Workflow>) {
    static const auto d = record<Workflow>("Workflow", required("name", &Workflow::name),
                                           required("description", &Workflow::description),
                                           required("command", &Workflow::command));
    return d;
}

inline const auto& describe(Tag<PromptObj>) {
    static const auto d = record<PromptObj>("PromptObj", required("title", &PromptObj::title),
                                            required("description", &PromptObj::description),
                                            required("body", &PromptObj::body));
    return d;
}

inline const auto& describe(Tag<EnvVar>) {
    // The source is read as plain text like the other members, so an unknown source is no read
    // failure here; code that acts on it has to handle such a text.
    static const auto d = record<EnvVar>("EnvVar", required("name", &EnvVar::name), required("value", &EnvVar::value),
                                         required("source", &EnvVar::source),
                                         required("description", &EnvVar::description));
    return d;
}

inline const auto& describe(Tag<EnvSet>) {
    static const auto d = record<EnvSet>("EnvSet", required("title", &EnvSet::title),
                                         required("description", &EnvSet::description),
                                         required("vars", &EnvSet::vars));
    return d;
}

Result<Workflow> workflow_from_json(std::string_view text) { return read_json<Workflow>(text).to_result(); }
Result<PromptObj> prompt_from_json(std::string_view text) { return read_json<PromptObj>(text).to_result(); }
Result<EnvSet> env_set_from_json(std::string_view text) { return read_json<EnvSet>(text).to_result(); }

std::string workflow_to_json(const Workflow& workflow) { return write_json(workflow); }
std::string prompt_to_json(const PromptObj& prompt) { return write_json(prompt); }
std::string env_set_to_json(const EnvSet& set) { return write_json(set); }

// Through a temporary file and a rename, so that a failed write (a full
// disk) leaves the user's object as it was instead of a truncated file.
Result<void> write_workflow_json(const std::filesystem::path& path, const Workflow& workflow) {
    // The JSON text is complete before the file function is called, so the write never starts from
    // a half-built document.
    return platform::write_file_atomic(path, workflow_to_json(workflow));
}

Result<void> write_prompt_json(const std::filesystem::path& path, const PromptObj& prompt) {
    return platform::write_file_atomic(path, prompt_to_json(prompt));
}

Result<void> write_env_set_json(const std::filesystem::path& path, const EnvSet& set) {
    // Differs from the two writers above only in its access option. A variable whose source is
    // "literal" has its value itself in this file, so the option must stay if the writers are ever
    // merged into one.
    return platform::write_file_atomic(path, env_set_to_json(set), {.access = platform::FileAccess::OwnerOnly});
}

} // namespace qov::records
