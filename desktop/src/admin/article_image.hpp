#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"
#include "core/shell.hpp"

#include <cstdint>

namespace qv::admin {

// The largest picture an article takes: 8 MiB.
inline constexpr std::uintmax_t largest_article_image = 8U * 1024U * 1024U;

// The file-open dialog of an article picture: one filter "Images" over png, jpg, jpeg, gif and
// webp, one file.
FileDialogRequest article_image_dialog();

// Lets the member choose a picture and uploads it for an article: null when the dialog is
// cancelled, else the picture's full address on the community API. Needs a signed-in member
// before the dialog opens. Call it from a worker: it waits for the dialog.
Result<json> pick_article_image(Shell& app, const AuthConfig& config, SessionState& session);

} // namespace qv::admin
