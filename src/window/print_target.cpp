/*
 * Chooses the default folder and PDF file name for printing a page to a file: print_folder decides
 * among the desktop's documents folder, ~/Documents and home, and print_file_name turns the page
 * title into a safe, bounded file name.
 */
#include "window/print_target.hpp"

namespace olvary::window {

std::filesystem::path print_folder(const std::optional<std::filesystem::path>& documents_dir,
                                   const std::filesystem::path& home, bool home_documents_exists) {
    // Compares the paths both as normalized and with a trailing separator added, so "/home/u/" and
    // "/home/u" count as the same.
    auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return a.lexically_normal().string() == b.lexically_normal().string() ||
               (a.lexically_normal() / "").string() == (b.lexically_normal() / "").string();
    };
    // A relative or empty documents path is ignored just like an unset one.
    if (documents_dir && !documents_dir->empty() && documents_dir->is_absolute() && !same(*documents_dir, home))
        return *documents_dir;
    if (home_documents_exists) return home / "Documents";
    return home;
}

std::string print_file_name(std::string_view title) {
    std::string name;
    for (char c : title) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            name.push_back(' ');
        else
            name.push_back(c);
    }
    // Runs of spaces become one; none at either end; no leading dots.
    std::string squeezed;
    for (char c : name) {
        if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
        squeezed.push_back(c);
    }
    while (!squeezed.empty() && (squeezed.back() == ' ' || squeezed.back() == '.')) squeezed.pop_back();
    // Drops leading dots and spaces, so ".hidden page" becomes "hidden page" and "..." ends up
    // empty.
    std::size_t start = squeezed.find_first_not_of(". ");
    squeezed = start == std::string::npos ? std::string() : squeezed.substr(start);
    if (squeezed.size() > kMaxPrintNameBytes) {
        std::size_t cut = kMaxPrintNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(squeezed[cut]) & 0xC0) == 0x80) --cut;
        squeezed.resize(cut);
        while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
    }
    // A title with nothing usable left, such as "" or "///", gives "olvary.pdf".
    if (squeezed.empty()) squeezed = "olvary";
    return squeezed + ".pdf";
}

}  // namespace olvary::window
