#include "token/span.h"

namespace mistrel {
namespace {

// Hosts nest (a tool may expand inside a test); each scope remembers the one
// it replaced.
thread_local Host* current_host = nullptr;
thread_local Maybe<Span> current_call_site;

// Serves when a bug of ours asks for spans outside any scope: every span is
// the zero handle, so the output is still well formed. It holds nothing, so
// every thread may share it.
class NullHost final : public Host {
 public:
  Span call_site() override { return Span{}; }
  Span resolved_at(Span self, Span) override { return self; }
  Span located_at(Span, Span other) override { return other; }
  Maybe<Span> join(Span, Span) override { return {}; }
};

NullHost null_host;

}  // namespace

Host& host() { return current_host ? *current_host : null_host; }

HostScope::HostScope(Host& h) : previous_(current_host), previous_call_site_(current_call_site) {
  current_host = &h;
  current_call_site.reset();
}

HostScope::~HostScope() {
  current_host = previous_;
  current_call_site = previous_call_site_;
}

Span call_site() {
  if (!current_call_site) current_call_site = host().call_site();
  return *current_call_site;
}

}  // namespace mistrel
