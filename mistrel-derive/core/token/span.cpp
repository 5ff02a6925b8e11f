#include "token/span.h"

namespace mistrel {
namespace {

// Hosts nest (a tool may expand inside a test); each scope remembers the one
// it replaced. One record, so that a function finds the thread's copy once.
struct Current {
  Host* host = nullptr;
  Maybe<Span> call_site;
};
thread_local Current current;

// The thread's record, found out of line: a function that names `current`
// more than once would find it each time.
Current& current_record() { return current; }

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

Host& host() {
  Host* h = current.host;
  return h ? *h : null_host;
}

HostScope::HostScope(Host& h) {
  Current& c = current_record();
  previous_ = c.host;
  previous_call_site_ = c.call_site;
  c.host = &h;
  c.call_site.reset();
}

HostScope::~HostScope() {
  Current& c = current_record();
  c.host = previous_;
  c.call_site = previous_call_site_;
}

Span call_site() {
  Current& c = current_record();
  if (!c.call_site) c.call_site = (c.host ? *c.host : null_host).call_site();
  return *c.call_site;
}

}  // namespace mistrel
