/*
 * Opens a native file-open dialog for a worker thread. The worker posts the dialog's creation to
 * the main thread and blocks on a future, which on_response fulfils before it frees the dialog and
 * its bookkeeping. take_scripted_answer instead pops the next answer from a JSON file and writes
 * the rest back, under a process-wide mutex.
 */
#include "shell/file_dialog.hpp"

#include "core/files.hpp"
#include "core/json.hpp"
#include "shell/main_thread.hpp"

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace qv::shell {

namespace {

// GTK 3 patterns are case-sensitive: "jar" becomes "*.[jJ][aA][rR]".
std::string extension_pattern(std::string_view extension) {
    // Example: "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]". Characters whose lower and upper forms
    // are equal, such as the dot and digits, go in as they are.
    std::string pattern = "*.";
    for (const char c : extension) {
        const char lower = g_ascii_tolower(c);
        const char upper = g_ascii_toupper(c);
        if (lower == upper) {
            pattern += c;
        } else {
            pattern += std::string{'[', lower, upper, ']'};
        }
    }
    return pattern;
}

// Owned by the response handler's user data from the post until on_response, which deletes it.
struct PendingDialog {
    GtkFileChooserNative* dialog = nullptr;
    std::promise<PickedFiles> answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Taking ownership back here frees the PendingDialog when the handler returns, after the
    // promise is set.
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    PickedFiles picked;
    // Any other response, such as a cancel or a closed dialog, leaves picked empty, which reads as
    // a cancel. An accept whose files have no local path gives an empty list.
    if (response == GTK_RESPONSE_ACCEPT) {
        picked.emplace();
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        for (GSList* file = files; file != nullptr; file = file->next) {
            if (gchar* path = g_file_get_path(G_FILE(file->data))) {
                picked->emplace_back(path);
                g_free(path);
            }
        }
        g_slist_free_full(files, g_object_unref);
    }
    pending->answer.set_value(std::move(picked));
    g_object_unref(pending->dialog);
}

} // namespace

ShellResult<PickedFiles> run_file_dialog(std::function<GtkWindow*()> parent,
                                         const FileDialogRequest& request) {
    // Called here, answer.get() would block the very loop that must show the dialog and deliver
    // its response.
    if (on_main_thread()) {
        return tl::unexpected(ShellError{"dialogue de fichiers demandé depuis le fil principal"});
    }
    auto pending = std::make_unique<PendingDialog>();
    std::future<PickedFiles> answer = pending->answer.get_future();
    // release() hands the PendingDialog to the posted work and then to the signal connection; the
    // unique_ptr no longer owns it.
    post_to_main([parent = std::move(parent), request, pending = pending.release()] {
        pending->dialog = gtk_file_chooser_native_new(
            request.title.c_str(), parent(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Ouvrir", "_Annuler");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog);
        gtk_file_chooser_set_select_multiple(chooser, request.multiple);
        for (const FileFilter& filter : request.filters) {
            GtkFileFilter* gtk_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
            for (const std::string& extension : filter.extensions) {
                gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
            }
            gtk_file_chooser_add_filter(chooser, gtk_filter);
        }
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(pending->dialog), TRUE);
        g_signal_connect(pending->dialog, "response", G_CALLBACK(on_response), pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog));
    });
    // Blocks until on_response sets the promise on the main thread.
    return answer.get();
}

ShellResult<PickedFiles> take_scripted_answer(const std::filesystem::path& answers) {
    // The mutex serialises the read, removal and rewrite, so two calls in this process never take
    // the same answer.
    static std::mutex file_mutex;
    std::lock_guard lock(file_mutex);
    // Any failure to read the file answers as a cancel.
    auto text = read_regular_file(answers, max_state_file_bytes, LinkRule::follow);
    if (!text) {
        return PickedFiles{};
    }
    auto queue = parse_json_strict(*text);
    if (!queue || !queue->is_array()) {
        return tl::unexpected(ShellError{answers.string() + " : tableau JSON attendu"});
    }
    if (queue->empty()) {
        return PickedFiles{};
    }
    // The head is removed and the file rewritten before the head is checked, so a malformed answer
    // is consumed too. Example: [null, ["/a"]] cancels this call and leaves [["/a"]].
    const json next = queue->front();
    queue->erase(queue->begin());
    if (const std::error_code written = write_file_atomic(answers, dump_pretty(*queue))) {
        return tl::unexpected(ShellError{answers.string() + " : " + written.message()});
    }
    if (next.is_null()) {
        return PickedFiles{};
    }
    if (!next.is_array()) {
        return tl::unexpected(ShellError{answers.string() + " : réponse ni null ni tableau"});
    }
    PickedFiles picked;
    picked.emplace();
    for (const json& path : next) {
        // One non-string entry fails the whole answer, which is already gone from the file.
        if (!path.is_string()) {
            return tl::unexpected(ShellError{answers.string() + " : chemin non textuel"});
        }
        picked->emplace_back(path.get<std::string>());
    }
    return picked;
}

} // namespace qv::shell
