/*
 * Finds the folder of the page's files and reads them into memory, all or none, keyed by request
 * path such as "/pdt.js".
 */
#include "terminal/device/web_page_files.h"

#include <fstream>
#include <iterator>

namespace terminal {
namespace {

struct PageFile {
  const char* name;
  const char* content_type;
};
// index.html must stay first: HasPage takes entry 0 as the sign that a folder holds the page.
constexpr PageFile kPageFiles[] = {
    {"index.html", "text/html; charset=utf-8"},
    {"pdt.css", "text/css; charset=utf-8"},
    {"pdt.js", "text/javascript; charset=utf-8"},
};

bool HasPage(const std::filesystem::path& dir) {
  std::error_code error;
  return !dir.empty() && std::filesystem::is_regular_file(dir / kPageFiles[0].name, error);
}

}  // namespace

std::filesystem::path DefaultWebPageDir() {
  std::error_code error;
  std::filesystem::path beside = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "pdt-web";
  // When the link cannot be read, beside is just the relative "pdt-web"; the error check keeps a
  // folder of that name in the working directory from being used.
  if (!error && HasPage(beside)) return beside;
#ifdef TASKEL_WEB_PAGE_DIR
  if (HasPage(TASKEL_WEB_PAGE_DIR)) return TASKEL_WEB_PAGE_DIR;
#endif
  return {};
}

std::optional<WebServer::Files> LoadWebPage(const std::filesystem::path& dir, std::string* error) {
  if (dir.empty()) {
    *error = "the web page's files are neither beside pdt (pdt-web/) nor in the source tree; give --web-page DIR";
    return std::nullopt;
  }
  WebServer::Files files;
  for (const PageFile& file : kPageFiles) {
    std::ifstream in(dir / file.name, std::ios::binary);
    std::string body;
    if (in) body.assign(std::istreambuf_iterator<char>(in), {});
    // An empty file passes, with an empty body; only a failed open or read ends the load.
    if (!in.is_open() || in.bad()) {
      *error = "cannot read the web page's file " + (dir / file.name).string();
      return std::nullopt;
    }
    files[std::string("/") + file.name] = {file.content_type, std::move(body)};
  }
  return files;
}

}  // namespace terminal
