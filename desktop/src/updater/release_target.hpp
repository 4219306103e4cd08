#pragma once

#include "core/expected.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::updater {

// "x86_64" or "aarch64": the processor this program was built for, which its update must be
// built for too.
std::string_view program_architecture();

// The ELF machine number of that processor.
std::uint16_t program_elf_machine();

// The trusted comment that the update key signs with a release of this program: its name, its
// version, the system and the processor, as `make package` writes it
// ("quorvel-portal 1.13.0 linux x86_64").
std::string release_comment(std::string_view version);

// Nothing when `comment` (signed, so what the key holder meant) names this program's release
// `version` for this system and processor; else the French cause of the refusal.
qv::Expected<void, std::string> check_release_comment(std::string_view comment,
                                                      std::string_view version);

} // namespace qv::updater
