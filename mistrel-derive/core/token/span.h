#pragma once

#include <cstdint>

#include "token/maybe.h"

namespace mistrel {

// A source location with a name resolution, owned by the host: the compiler
// bridge in a real build, `TestHost` in tests. The core never makes one up;
// it asks the host for every span it needs.
struct Span {
  uint32_t handle = 0;
  friend bool operator==(Span a, Span b) { return a.handle == b.handle; }
};

// The span operations the core needs from whoever owns the spans.
class Host {
 public:
  // The span of the derive's call site: generated tokens carry it by default.
  virtual Span call_site() = 0;
  // `self`'s location with `other`'s name resolution.
  virtual Span resolved_at(Span self, Span other) = 0;
  // `other`'s location with `self`'s name resolution.
  virtual Span located_at(Span self, Span other) = 0;
  // The span covering both; none when this compiler cannot join spans.
  virtual Maybe<Span> join(Span a, Span b) = 0;

 protected:
  // Never destroyed through this interface: no virtual destructor to emit
  // for each host.
  ~Host() = default;
};

// The host serving the current derive call. Set by `HostScope` at the entry
// (the C ABI, a tool, a test). Outside any scope, which only a bug of ours
// can reach, a stand-in answers instead: every span it gives is the zero
// handle, so the output stays well formed rather than crashing.
Host& host();

class HostScope {
 public:
  explicit HostScope(Host& h);
  ~HostScope();
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;

 private:
  Host* previous_;
  Maybe<Span> previous_call_site_;
};

// The call-site span of the current call, asked of the host once per scope.
Span call_site();

}  // namespace mistrel
