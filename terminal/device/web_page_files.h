// The files of pdt's web page (index.html, pdt.css, pdt.js: plain HTML, CSS
// and JavaScript, nothing fetched from elsewhere), read from a folder: the
// one given, else pdt-web/ beside the program (where the build puts them),
// else the source tree's terminal/device/web that the build was made from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "terminal/device/web_server.h"

namespace terminal {

// The folder that LoadWebPage reads when given none; empty when there is none.
std::filesystem::path DefaultWebPageDir();
// The files by request path; nullopt with the reason in *error when one is
// missing or cannot be read.
std::optional<WebServer::Files> LoadWebPage(const std::filesystem::path& dir, std::string* error);

}  // namespace terminal
