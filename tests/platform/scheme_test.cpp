// Custom URL schemes: fetch() POSTs from an http page, answered on the main thread or later
// from a worker, with CORS.
#include <mutex>
#include <thread>

#include <gio/gio.h>

#include "gtk_fixture.h"
#include "platform/gtk/scheme_request_gtk.h"

namespace pivlo::platform {
namespace {

using namespace std::chrono_literals;
using test_support::evaluate_async;
using test_support::load_and_wait;

// What the scheme handler saw for one request. body_sum adds the body's bytes in 32 bits, wrapping
// the same way as the page's ">>> 0" sum.
struct Seen {
  std::string method, uri, path, origin, content_type, custom, webview_label;
  std::size_t body_size = 0;
  std::uint32_t body_sum = 0;
};

// seen_mutex guards seen_requests. The handler, possibly on another thread, appends to it, and the
// tests read it after their fetch settles.
std::mutex seen_mutex;
std::vector<Seen> seen_requests;

// Returns the first header whose name matches case-insensitively, or "" when there is none, so a
// missing header and an empty one look alike.
std::string header(const Headers& headers, std::string name) {
  for (const auto& [n, v] : headers) {
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

// Allows any origin and exposes Shell-Response. Without the expose header, a cross-origin fetch
// could not read it through r.headers.get.
SchemeResponse cors(int status, std::string content_type, std::string body) {
  SchemeResponse r;
  r.status = status;
  r.headers = {{"Content-Type", std::move(content_type)},
               {"Access-Control-Allow-Origin", "*"},
               {"Access-Control-Expose-Headers", "Shell-Response"},
               {"Shell-Response", "ok"}};
  r.body.assign(body.begin(), body.end());
  return r;
}

// The "ipc" scheme as the tests answer it, registered once per process before any window.
void register_test_scheme(Backend& backend) {
  // The static flag turns every later SetUp call into a no-op, because the shared backend outlives
  // each test.
  static bool registered = false;
  if (registered) return;
  registered = true;
  backend.register_uri_scheme(
      "ipc", [&backend](MainThread, std::unique_ptr<SchemeRequest> request) {
        // A cross-origin POST with a custom header and an octet-stream type is preceded by a
        // preflight. It is answered here, allowing any header, and is not recorded, so each test
        // sees only its real request.
        if (request->method() == "OPTIONS") {
          SchemeResponse r = cors(200, "text/plain", "");
          r.headers.emplace_back("Access-Control-Allow-Headers", "*");
          request->respond(std::move(r));
          return;
        }
        Seen s{request->method(),
               request->uri(),
               request->path(),
               header(request->headers(), "Origin"),
               header(request->headers(), "Content-Type"),
               header(request->headers(), "Shell-Callback"),
               request->webview_label(),
               request->body().size(),
               0};
        // Each byte is added into the uint32, which wraps on overflow.
        for (std::uint8_t byte : request->body()) s.body_sum += byte;
        {
          std::lock_guard lock(seen_mutex);
          seen_requests.push_back(s);
        }
        // The page compares this size and sum against its own, proving the body arrived byte for
        // byte.
        const std::string answer = "{\"size\":" + std::to_string(s.body_size) +
                                   ",\"sum\":" + std::to_string(s.body_sum) + "}";
        if (s.path.ends_with("/later")) {
          // Answered from a worker, after the handler returned.
          std::shared_ptr<SchemeRequest> shared(std::move(request));
          backend.spawn([shared, answer] {
            std::this_thread::sleep_for(20ms);
            shared->respond(cors(200, "application/json", answer));
            // Only the first answer counts: the page must see 200, never this 500.
            shared->respond(cors(500, "text/plain", "second answer is ignored"));
          });
        } else if (s.path.ends_with("/no-cors")) {
          // No Access-Control-Allow-Origin header, so the page's cross-origin fetch is rejected.
          SchemeResponse r;
          r.headers = {{"Content-Type", "text/plain"}};
          request->respond(std::move(r));
        } else if (s.path.ends_with("/unanswered")) {
          // Dropped without an answer: the page's fetch must fail, not hang.
        } else {
          request->respond(cors(201, "application/json", answer));
        }
      });
}

class SchemeTest : public ::testing::Test {
 protected:
  // The scheme is registered before the window opens. seen_requests is cleared only after the page
  // loads, so only the test's own requests remain.
  void SetUp() override {
    backend_ = shared_backend();
    if (!backend_) PIVLO_SKIP_WITHOUT_DISPLAY("no display (run under xvfb-run)");
    register_test_scheme(*backend_);
    server_ = start_server();
    server_->serve("/", {200, "text/html", "<p>scheme</p>", {}});
    window_ = open_window(*backend_, small_spec("main"), recorder_);
    ASSERT_TRUE(load_and_wait(*backend_, window_->webview(), server_->url("/")));
    std::lock_guard lock(seen_mutex);
    seen_requests.clear();
  }
  void TearDown() override {
    if (window_) close_window(*backend_, window_);
  }
  // The script is the body of an async function: it may await, and its return value comes back as
  // JSON text.
  std::expected<std::string, std::string> run(const std::string& body) {
    return evaluate_async(*backend_, window_->webview(), body, 30s);
  }

  Backend* backend_ = nullptr;
  std::unique_ptr<loopback::LoopbackHttpServer> server_;
  Recorder recorder_;
  std::unique_ptr<Window> window_;
};

struct PostCase {
  const char* name;
  const char* path;
  std::size_t body_size;
  int status;
};

class SchemePost : public SchemeTest, public ::testing::WithParamInterface<PostCase> {};

TEST_P(SchemePost, FetchPostCarriesBodyAndHeadersAndReadsTheAnswer) {
  const PostCase& c = GetParam();
  // Fills byte i with i % 251 and sums with ">>> 0" to match the handler's wrapping 32-bit
  // body_sum.
  const std::string script =
      "const body = new Uint8Array(" + std::to_string(c.body_size) +
      ");"
      "let sum = 0; for (let i = 0; i < body.length; i++) { body[i] = i % 251; sum = (sum + "
      "body[i]) >>> 0; }"
      "const r = await fetch('ipc://localhost/" +
      c.path +
      "', {method: 'POST', body,"
      "  headers: {'Content-Type': 'application/octet-stream', 'Shell-Callback': '7'}});"
      "const answer = await r.json();"
      "return [r.status, r.headers.get('Shell-Response'), answer.size === body.length, answer.sum "
      "=== sum];";
  // 201 comes from the answer given on the main thread, 200 from the worker's delayed answer.
  EXPECT_EQ(run(script), "[" + std::to_string(c.status) + ",\"ok\",true,true]");
  std::lock_guard lock(seen_mutex);
  ASSERT_EQ(seen_requests.size(), 1u);
  const Seen& s = seen_requests[0];
  EXPECT_EQ(s.method, "POST");
  EXPECT_EQ(s.path, std::string("/") + c.path);
  // The Origin header is the origin of the http page the fetch ran from.
  EXPECT_EQ(s.origin, server_->url(""));
  EXPECT_EQ(s.content_type, "application/octet-stream");
  EXPECT_EQ(s.custom, "7");
  EXPECT_EQ(s.webview_label, "main");
  EXPECT_EQ(s.body_size, c.body_size);
}

// The bodies are empty, 1000 bytes answered from a worker, and 32 << 20 = 33,554,432 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchemePost,
    ::testing::Values(PostCase{"EmptyBodyOnTheMainThread", "plugin%3Aapp%7Cname", 0, 201},
                      PostCase{"SmallBodyFromAWorker", "plugin%3Aapp%7Cname/later", 1000, 200},
                      PostCase{"LargeBody", "plugin%3Aapp%7Cname", 32u << 20, 201}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchemeTest, PercentEncodedPathArrivesUndecoded) {
  EXPECT_EQ(run("const r = await fetch('ipc://localhost/plugin%3Anotification%7Cnotify', "
                "{method: 'POST', body: '{}', headers: {'Content-Type': 'application/json'}});"
                "return r.status;"),
            "201");
  std::lock_guard lock(seen_mutex);
  ASSERT_EQ(seen_requests.size(), 1u);
  // The path keeps %3A and %7C undecoded, both in path() and in uri().
  EXPECT_EQ(seen_requests[0].path, "/plugin%3Anotification%7Cnotify");
  EXPECT_EQ(seen_requests[0].uri, "ipc://localhost/plugin%3Anotification%7Cnotify");
  EXPECT_EQ(seen_requests[0].content_type, "application/json");
}

TEST_F(SchemeTest, WithoutCorsOrAnswerTheFetchFails) {
  // Both the answer without CORS headers and the request dropped without an answer must reject the
  // fetch, not resolve it or hang.
  for (const char* path : {"no-cors", "unanswered"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(run(std::string("try { await fetch('ipc://localhost/") + path +
                  "', {method: 'POST', body: 'x'}); return 'resolved'; }"
                  "catch (e) { return 'rejected'; }"),
              "\"rejected\"");
  }
}

// The engine hands a request body over as a stream. One that fails part-way (here: gzip data cut
// short, which gives bytes and then an error) is an error, never the bytes read so far.
TEST(SchemeRequestBody, AStreamThatFailsPartWayIsAnErrorNotAShorterBody) {
  // 3 << 20 = 3 MiB of bytes, each the low byte of (i * 7919) >> 3.
  Bytes plain(3 << 20);
  for (std::size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 1);
  GInputStream* source = g_memory_input_stream_new_from_data(plain.data(), plain.size(), nullptr);
  GInputStream* zipping = g_converter_input_stream_new(source, G_CONVERTER(compressor));
  // read_body drains the compressing stream, giving the complete gzip data.
  auto zipped = gtk::read_body(zipping);
  g_object_unref(zipping);
  g_object_unref(source);
  g_object_unref(compressor);
  ASSERT_TRUE(zipped.has_value()) << zipped.error();

  // Decompresses a gzip buffer through the same read_body, returning its result unchanged.
  auto unzip = [](const Bytes& data) {
    GZlibDecompressor* decompressor = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
    GInputStream* in = g_memory_input_stream_new_from_data(data.data(), data.size(), nullptr);
    GInputStream* unzipping = g_converter_input_stream_new(in, G_CONVERTER(decompressor));
    auto body = gtk::read_body(unzipping);
    g_object_unref(unzipping);
    g_object_unref(in);
    g_object_unref(decompressor);
    return body;
  };
  auto whole = unzip(*zipped);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(*whole, plain);

  // Keeping only the first half of the gzip data makes the decompressor give bytes and then fail
  // at the cut.
  const Bytes cut(zipped->begin(),
                  zipped->begin() + static_cast<std::ptrdiff_t>(zipped->size() / 2));
  auto partial = unzip(cut);
  ASSERT_FALSE(partial.has_value()) << "got " << partial->size() << " of " << plain.size();
  // The error carries read_body's fixed prefix, followed by the stream's own message.
  EXPECT_TRUE(partial.error().starts_with("failed to read the request body: ")) << partial.error();
}

}  // namespace
}  // namespace pivlo::platform
