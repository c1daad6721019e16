/*
 * Collects ssh's error output line by line and turns it into one message for the user. Each line
 * passes through add, which picks out the details of a changed host key and keeps the last useful
 * lines for everything else. The failure text prefers the changed key, then the kept lines, then
 * the caller's fallback. Fingerprints of known keys are computed from the known_hosts line that
 * ssh pointed to, and that file is read only when the failure text is built.
 */
#include "ssh/ssh_messages.h"

#include "ssh/sha256.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace sqlpane::ssh {

namespace {

constexpr std::size_t kept_lines = 20;
constexpr std::size_t told_lines = 3;

// The result is a view into `text`, so it is valid only as long as the caller's characters are.
std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// Lines that tell the user nothing about a failure.
bool noise(std::string_view line) {
    // The search for anything but '@' drops the solid border lines of ssh's warning banner; a
    // banner line with words in it is kept.
    return line.empty() || starts_with(line, "Warning: Permanently added") ||
           line.find_first_not_of('@') == std::string_view::npos ||
           starts_with(line, "Pseudo-terminal will not be allocated");
}

} // namespace

void SshMessages::add(std::string_view raw) {
    std::string_view line = trimmed(raw);
    // Some messages come as "ssh: ...", and the failure says "ssh: " already.
    if (starts_with(line, "ssh: "))
        line.remove_prefix(5);
    if (line.find("REMOTE HOST IDENTIFICATION HAS CHANGED") != std::string_view::npos)
        changed_ = true;
    // Details count only once the warning has been seen, so a verification failure without it does
    // not mark a refusal as complete.
    if (changed_) {
        // The first fingerprint wins. The full stop that ends ssh's sentence is cut off so that it
        // does not become part of the fingerprint.
        if (offered_.empty() && starts_with(line, "SHA256:")) {
            offered_ = line;
            while (!offered_.empty() && offered_.back() == '.')
                offered_.pop_back();
        }
        // "Offending ED25519 key in FILE:LINE"; "Offending key for IP in ..."
        // names the address's entry, which the host's own one outranks.
        if (starts_with(line, "Offending ")) {
            const bool for_ip = starts_with(line, "Offending key for IP");
            const std::size_t in = line.find(" in ");
            // The last colon is taken, as the path may hold one itself. "Offending key in
            // /a/known_hosts:12" gives "/a/known_hosts" and 12.
            const std::size_t colon = line.rfind(':');
            if (in != std::string_view::npos && colon != std::string_view::npos && colon > in &&
                (offending_file_.empty() || !for_ip)) {
                offending_file_ = line.substr(in + 4, colon - in - 4);
                offending_line_ =
                    std::strtoul(std::string(line.substr(colon + 1)).c_str(), nullptr, 10);
            }
        }
        constexpr std::string_view host_key_for = "Host key for ";
        if (starts_with(line, host_key_for)) {
            const std::size_t end = line.find(" has changed");
            if (end != std::string_view::npos)
                changed_host_ = line.substr(host_key_for.size(), end - host_key_for.size());
        }
        if (starts_with(line, host_key_for) || starts_with(line, "Host key verification failed") ||
            line.find("man-in-the-middle attacks") != std::string_view::npos)
            refusal_complete_ = true;
    }
    if (noise(line))
        return;
    lines_.emplace_back(line);
    // One line at most is added per call, so dropping one is enough to keep the limit.
    if (lines_.size() > kept_lines)
        lines_.erase(lines_.begin());
}

bool SshMessages::host_key_refusal_complete() const {
    return changed_ && refusal_complete_;
}

// Searches only the lines still kept, so an old message may have been pushed out by later ones.
bool SshMessages::local_port_taken(unsigned port) const {
    const std::string bind = "[127.0.0.1]:" + std::to_string(port) + ": Address already in use";
    const std::string listen = "cannot listen to port: " + std::to_string(port);
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
        // The second message ends with the port, so it is matched at the line's end: port 330 must
        // not match "cannot listen to port: 3306". In the first, the colon after the number does
        // this.
        return line.find(bind) != std::string::npos || line.ends_with(listen);
    });
}

std::string SshMessages::failure(const std::string& host, const std::string& silent) const {
    if (changed_) {
        std::string known = offending_file_.empty()
                                ? std::string()
                                : known_hosts_fingerprint(offending_file_, offending_line_);
        return "ssh: the host key of " + (changed_host_.empty() ? host : changed_host_) +
               " has changed: known " + (known.empty() ? "(unreadable)" : known) + ", offered " +
               (offered_.empty() ? "(not shown)" : offered_) + "; nothing was connected";
    }
    if (lines_.empty())
        return "ssh: " + silent;
    std::string text = "ssh: ";
    // With five lines kept, `first` is 2 and the last three are joined, oldest first.
    const std::size_t first = lines_.size() > told_lines ? lines_.size() - told_lines : 0;
    for (std::size_t i = first; i < lines_.size(); ++i)
        text += (i == first ? "" : "; ") + lines_[i];
    return text;
}

std::string key_fingerprint(std::string_view base64_blob) {
    const auto blob = base64_decode(base64_blob);
    if (!blob || blob->empty())
        return {};
    const auto digest = sha256(*blob);
    // The hash covers the decoded bytes, not the base64 text, and is written without '=' as ssh
    // prints it, so that known and offered fingerprints can be compared by eye.
    return "SHA256:" + base64_encode(digest.data(), digest.size(), false);
}

std::string known_hosts_fingerprint(const std::string& file, unsigned long line) {
    std::ifstream in(file);
    std::string text;
    for (unsigned long at = 1; at <= line; ++at)
        if (!std::getline(in, text))
            return {};
    // [@marker] hosts keytype blob [comment]
    std::istringstream fields(text);
    std::string field;
    std::vector<std::string> words;
    // Four words are enough: with a marker in front, the blob is the fourth. Removing the marker
    // puts it at index 2 in both forms.
    while (fields >> field && words.size() < 4)
        words.push_back(field);
    if (!words.empty() && words.front().starts_with('@'))
        words.erase(words.begin());
    return words.size() >= 3 ? key_fingerprint(words[2]) : std::string();
}

} // namespace sqlpane::ssh
