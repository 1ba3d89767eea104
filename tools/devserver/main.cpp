// pivlo-devserver: serves a directory on 127.0.0.1 for development builds, which load
// http://localhost:5173/ instead of the production address.
//
//   pivlo-devserver [--port N] [--dir PATH] [--log]   (defaults: 5173, the current directory)
//
// --log prints one line per request on standard output: the method and the target as sent.
//
// A path without a file behind it and without an extension gets index.html, as single-page
// applications expect.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "loopback_http_server.h"

namespace {

namespace fs = std::filesystem;
using pivlo::loopback::HttpRequest;
using pivlo::loopback::HttpResponse;

const std::map<std::string, std::string>& content_types() {
  static const std::map<std::string, std::string> table = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  return table;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<HttpResponse> file_response(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream body;
  body << in.rdbuf();
  const auto type = content_types().find(file.extension().string());
  return HttpResponse{200,
                      type == content_types().end() ? "application/octet-stream" : type->second,
                      body.str(),
                      {{"Cache-Control", "no-store"}}};
}

std::optional<HttpResponse> serve_directory(const fs::path& root, const HttpRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    return HttpResponse{405, "text/plain; charset=utf-8", "method not allowed\n", {}};
  }
  const fs::path relative = fs::path(percent_decode(request.path)).relative_path();
  for (const auto& part : relative) {
    if (part == "..") return HttpResponse{403, "text/plain; charset=utf-8", "forbidden\n", {}};
  }
  fs::path file = root / relative;
  std::error_code error;
  if (fs::is_directory(file, error)) file /= "index.html";
  if (fs::is_regular_file(file, error)) return file_response(file);
  if (!relative.has_extension()) return file_response(root / "index.html");
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = 5173;
  fs::path root = fs::current_path();
  bool log = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
    } else if (arg == "--dir" && i + 1 < argc) {
      root = argv[++i];
    } else if (arg == "--log") {
      log = true;
    } else {
      std::fprintf(stderr, "usage: %s [--port N] [--dir PATH] [--log]\n", argv[0]);
      return 2;
    }
  }
  root = fs::absolute(root);
  // Blocked before the server's threads start, so they inherit the mask and sigwait sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  auto server =
      pivlo::loopback::LoopbackHttpServer::start(port, [root, log](const HttpRequest& request) {
        if (log) {
          // Requests are served on threads of their own: one whole line per call.
          static std::mutex output;
          std::lock_guard lock(output);
          std::printf("%s %s\n", request.method.c_str(), request.target.c_str());
          std::fflush(stdout);
        }
        return serve_directory(root, request);
      });
  if (!server) {
    std::fprintf(stderr, "pivlo-devserver: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("serving %s at %s\n", root.c_str(), (*server)->url().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
