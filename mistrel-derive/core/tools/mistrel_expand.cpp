// mistrel-expand: shows what `#[derive(Error)]` generates, without a nightly
// compiler.
//
//   mistrel-expand [--join] [--no-provide] [--no-rustfmt] [FILE]
//
// Reads a Rust file (standard input without FILE, or with `-`) and expands
// every struct, enum and union in it, inline modules included, that derives
// `Error`; a file without any such derive is read as one declaration. The
// generated items go to standard output, through `rustfmt` when it is on the
// PATH and through our own printer otherwise; each diagnostic goes to
// standard error as "error: LINE:COL-LINE:COL MESSAGE", where the lines and
// columns are those of the file.
// Exit status: 0 without diagnostic, 1 when the derive reported one, 2 for
// usage or I/O errors and for a source that does not lex.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "derive/expand.h"
#include "lex/test_host.h"
#include "text/expand_text.h"
#include "token/token.h"
#include "tools/find_items.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#define MISTREL_HAS_SPAWN 1
extern char** environ;
#endif

namespace mistrel {
namespace {

constexpr std::string_view kUsage =
    "usage: mistrel-expand [--join] [--no-provide] [--no-rustfmt] [FILE]\n"
    "\n"
    "Prints what #[derive(Error)] generates for every struct, enum and union of\n"
    "FILE that derives Error (written Error, mistrel::Error or ::mistrel::Error,\n"
    "alone or in a list), inline modules included. A file without any such\n"
    "derive is read as one declaration. Without FILE, or with -, reads standard\n"
    "input. Diagnostics go to standard error as \"error: LINE:COL-LINE:COL\n"
    "MESSAGE\", with the lines and columns of FILE.\n"
    "\n"
    "  --join        join spans as a nightly compiler does (a stable one cannot)\n"
    "  --no-provide  expand as for a compiler without the request API (stable):\n"
    "                no provide method\n"
    "  --no-rustfmt  format with the built-in printer even if rustfmt is on the PATH\n"
    "  --help        show this help\n"
    "  --version     show the version\n"
    "\n"
    "Exit status: 0 without diagnostic, 1 with one, 2 for usage or I/O errors\n"
    "and for a file that does not lex.\n";

constexpr std::string_view kVersion = "mistrel-expand 0.1.0\n";

struct Options {
  bool join = false;
  bool rustfmt = true;
  expand::Options derive;
  const char* path = nullptr;  // nullptr: standard input
};

int usage_error(std::string_view message) {
  std::cerr << "mistrel-expand: " << message << "\n\n" << kUsage;
  return 2;
}

// The options, or the exit status when there is nothing to expand.
std::optional<int> parse_options(int argc, char** argv, Options& options) {
  bool options_done = false;
  bool have_file = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool option = !options_done && arg.size() > 1 && arg[0] == '-';
    if (option && arg == "--") {
      options_done = true;
    } else if (option && (arg == "--help" || arg == "-h")) {
      std::cout << kUsage;
      return 0;
    } else if (option && arg == "--version") {
      std::cout << kVersion;
      return 0;
    } else if (option && arg == "--join") {
      options.join = true;
    } else if (option && arg == "--no-provide") {
      options.derive.provide = false;
    } else if (option && arg == "--no-rustfmt") {
      options.rustfmt = false;
    } else if (option) {
      return usage_error(std::string("unknown option ").append(arg));
    } else if (have_file) {
      return usage_error("one file at a time");
    } else {
      have_file = true;
      if (arg != "-") options.path = argv[i];
    }
  }
  return std::nullopt;
}

// The whole of `file`; on failure, the reason.
std::optional<std::string> read_all(std::FILE* file, std::string& out) {
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  if (std::ferror(file)) return std::string(std::strerror(errno));
  return std::nullopt;
}

// The source to expand, or the exit status after saying why there is none.
std::optional<int> read_source(const Options& options, std::string& source) {
  if (options.path == nullptr) {
    if (std::optional<std::string> why = read_all(stdin, source)) {
      std::cerr << "mistrel-expand: cannot read standard input: " << *why << "\n";
      return 2;
    }
    return std::nullopt;
  }
  std::FILE* file = std::fopen(options.path, "rb");
  if (file == nullptr) {
    std::cerr << "mistrel-expand: cannot open " << options.path << ": " << std::strerror(errno)
              << "\n";
    return 2;
  }
  std::optional<std::string> why = read_all(file, source);
  std::fclose(file);
  if (why) {
    std::cerr << "mistrel-expand: cannot read " << options.path << ": " << *why << "\n";
    return 2;
  }
  return std::nullopt;
}

// A first line `#!/usr/bin/env ...` is not Rust, as for rustc (`#![attr]`
// is): it turns into spaces, so lines and columns stay those of the file.
void blank_shebang(std::string& source) {
  size_t start = source.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  if (source.compare(start, 2, "#!") != 0) return;
  size_t next = source.find_first_not_of(" \t\r\n", start + 2);
  if (next != std::string::npos && source[next] == '[') return;
  size_t end = std::min(source.find('\n', start), source.size());
  source.replace(start, end - start, end - start, ' ');
}

// The derive over `tokens`: the generated items pretty-printed onto `out`,
// and one "error: ..." line per compile error among them onto `diagnostics`.
void expand_one(TestHost& host, TokenRange tokens, const expand::Options& options, std::string& out,
                std::vector<std::string>& diagnostics) {
  ArenaScope arena;
  TokenStream generated = expand::derive_error(tokens, options);
  out += pretty(generated.range());
  for (std::string& e : text::compile_errors(host, generated.range())) {
    diagnostics.push_back(std::move(e));
  }
}

// "12" for a span described as "12:5-14:2".
std::string line_of(const TestHost& host, Span span) {
  std::string where = host.describe(span);
  return where.substr(0, where.find(':'));
}

#ifdef MISTREL_HAS_SPAWN
// `text` formatted by `rustfmt --edition 2021 --emit stdout`, fed and read
// through pipes; nullopt when rustfmt is missing or fails, so that the
// caller keeps its own rendering.
std::optional<std::string> rustfmt(std::string_view text) {
  int in[2], out[2];
  if (pipe(in) != 0) return std::nullopt;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return std::nullopt;
  }
  for (int fd : {in[0], in[1], out[0], out[1]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char arg0[] = "rustfmt", arg1[] = "--edition", arg2[] = "2021", arg3[] = "--emit",
       arg4[] = "stdout";
  char* args[] = {arg0, arg1, arg2, arg3, arg4, nullptr};
  pid_t child = 0;
  int spawned = posix_spawnp(&child, "rustfmt", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    return std::nullopt;
  }

  // Feed and drain at once: rustfmt may start writing before it has read
  // everything, and either pipe can fill up.
  void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::string formatted;
  size_t written = 0;
  bool feeding = true;
  bool failed = false;
  if (text.empty()) {
    close(in[1]);
    feeding = false;
  }
  for (;;) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {feeding ? in[1] : -1, POLLOUT, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (feeding && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], text.data() + written, text.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == text.size()) {
        failed = failed || written != text.size();
        close(in[1]);
        feeding = false;
      }
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      char buffer[1 << 16];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n > 0) {
        formatted.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        break;
      }
    }
  }
  if (feeding) close(in[1]);
  close(out[0]);
  signal(SIGPIPE, previous);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  bool ok = !failed && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !formatted.empty();
  if (!ok) return std::nullopt;
  return formatted;
}
#else
std::optional<std::string> rustfmt(std::string_view) { return std::nullopt; }
#endif

int run(int argc, char** argv) {
  Options options;
  if (std::optional<int> status = parse_options(argc, argv, options)) return *status;
  std::string source;
  if (std::optional<int> status = read_source(options, source)) return *status;
  std::string_view name = options.path ? options.path : "standard input";
  blank_shebang(source);

  TestHost host;
  host.set_can_join(options.join);
  HostScope host_scope(host);
  ArenaScope arena;
  Result<TokenStream> input = host.try_lex(source);
  if (!input) {
    std::cerr << "mistrel-expand: " << name << " does not lex as Rust\n"
              << "error: " << host.describe(input.error()) << "\n";
    return 2;
  }

  ItemScan scan = find_derived_items(input->range());
  std::string output;
  std::vector<std::string> diagnostics;
  if (scan.derived.empty()) {
    expand_one(host, input->range(), options.derive, output, diagnostics);
    if (!diagnostics.empty() && scan.items > 1) {
      diagnostics.push_back("note: no item of " + std::string(name) +
                            " derives Error, so the whole of it was read as one declaration");
    }
  } else {
    bool headers = scan.derived.size() > 1;
    for (const DerivedItem& item : scan.derived) {
      if (headers) {
        if (!output.empty()) output += '\n';
        output += "// " + (item.path.empty() ? std::string("(unnamed)") : item.path);
        const Token* at = item.name ? item.name : item.tokens.begin;
        output += ", line " + line_of(host, at->span) + "\n";
      }
      expand_one(host, item.tokens, options.derive, output, diagnostics);
    }
  }

  if (options.rustfmt && !output.empty()) {
    if (std::optional<std::string> formatted = rustfmt(output)) output = *std::move(formatted);
  }
  std::cout << output;
  if (!output.empty() && output.back() != '\n') std::cout << '\n';
  std::cout.flush();
  for (const std::string& d : diagnostics) std::cerr << d << '\n';
  if (!std::cout) return 2;
  bool errors = false;
  for (const std::string& d : diagnostics) errors = errors || d.rfind("error: ", 0) == 0;
  return errors ? 1 : 0;
}

}  // namespace
}  // namespace mistrel

int main(int argc, char** argv) { return mistrel::run(argc, argv); }
