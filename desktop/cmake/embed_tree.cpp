// Build helper: turns a folder into a C++ source holding every file as bytes,
// keyed by "<prefix>/<relative path>". Rewrites the output only when it changes,
// so an unchanged console does not relink the shell.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Octal escapes inside string literals compile far faster than brace lists;
// "?" is escaped too so that no trigraph can form.
void writeLiteral(std::ostream& out, const std::string& bytes) {
    constexpr size_t kLineWidth = 120;
    out << "    \"";
    size_t column = 0;
    for (unsigned char c : bytes) {
        if (column >= kLineWidth) {
            out << "\"\n    \"";
            column = 0;
        }
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out << c;
            column += 1;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out << escape;
            column += 4;
        }
    }
    out << "\"";
}

std::string escapePath(const std::string& path) {
    std::string result;
    for (char c : path) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: embed_tree SOURCE_DIR PREFIX OUTPUT.cpp\n";
        return 2;
    }
    const fs::path source = argv[1];
    const std::string prefix = argv[2];
    const fs::path output = argv[3];

    if (!fs::is_regular_file(source / "index.html")) {
        std::cerr << "error: " << (source / "index.html").string()
                  << " is missing. Build the console first: cd frontend && npx vite build\n";
        return 1;
    }

    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (entry.is_regular_file()) paths.push_back(fs::relative(entry.path(), source).generic_string());
    }
    std::sort(paths.begin(), paths.end());

    std::ostringstream out;
    out << "// Generated from " << source.generic_string() << " at build time. Do not edit.\n"
        << "#include \"assets.h\"\n\nnamespace halvo {\nnamespace {\n\n";
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string bytes = readFile(source / paths[i]);
        out << "constexpr char kFile" << i << "[] =\n";
        writeLiteral(out, bytes);
        out << ";\n\n";
    }
    out << "constexpr EmbeddedFile kFiles[] = {\n";
    for (size_t i = 0; i < paths.size(); ++i) {
        out << "    {\"" << escapePath(prefix + "/" + paths[i]) << "\", {kFile" << i << ", sizeof kFile" << i
            << " - 1}},\n";
    }
    out << "};\n\n}  // namespace\n\n"
        << "std::span<const EmbeddedFile> embeddedFiles() { return kFiles; }\n\n}  // namespace halvo\n";

    std::string text = out.str();
    if (fs::exists(output) && readFile(output) == text) return 0;
    fs::create_directories(output.parent_path());
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) {
        std::cerr << "error: cannot write " << output.string() << "\n";
        return 1;
    }
    return 0;
}
