/*
 * Plays, over HTTPS on the loopback address, the service that the CLI talks to when signed in with
 * a ChatGPT account, so that a test can script a usage limit and inspect the model requests.
 * signIn() writes the account, settings and certificate authority into a CLI home folder, and
 * environment() gives the variables that point the CLI at them. Requests then reach
 * Backend::answer() on the server's thread, which records each well-formed model request and
 * either answers or refuses it. The limit, the records and the observer are shared with the test
 * thread under one mutex.
 */
#include "tests/support/CodexBackendStandIn.hpp"

#include "tests/support/LoopbackHttpServer.hpp"
#include "tests/support/TestCertificate.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <openssl/evp.h>
#include <string_view>
#include <utility>

namespace corvane::testing {

namespace http = boost::beast::http;
using Json = nlohmann::json;
using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

namespace {

constexpr const char* accountID = "acct-stand-in";
constexpr const char* planType = "plus";
// The primary usage window, as ChatGPT Plus has it.
constexpr int windowMinutes = 300;

// Fractions of a second are dropped, so a reset time 10.9 seconds after the epoch is stated as 10.
std::int64_t unixSeconds(CodexBackendStandIn::Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::string base64URL(std::string_view bytes) {
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int size =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // The returned size leaves out the terminating zero, which would otherwise stay in the string:
    // 13 becomes 12 in the example above.
    encoded.resize(static_cast<std::size_t>(size));
    std::replace(encoded.begin(), encoded.end(), '+', '-');
    std::replace(encoded.begin(), encoded.end(), '/', '_');
    encoded.erase(encoded.find_last_not_of('=') + 1);
    return encoded;
}

// A token of the sign-in service's form, with the claims that the CLI reads: the account, its
// plan and the user. The CLI reads the claims without checking the signature.
std::string signInToken(std::int64_t now) {
    const Json header = {{"alg", "RS256"}, {"typ", "JWT"}};
    // The token expires 30 * 86400 = 2592000 seconds, or 30 days, after it is issued. Account and
    // plan come from the same constants as the server's replies, so that the two agree.
    const Json claims = {{"iss", "https://auth.openai.com"},
                         {"aud", "app_stand_in"},
                         {"sub", "user-stand-in"},
                         {"email", CodexBackendStandIn::email},
                         {"iat", now},
                         {"exp", now + 30 * 86400},
                         {"https://api.openai.com/auth",
                          {{"chatgpt_plan_type", planType},
                           {"chatgpt_account_id", accountID},
                           {"chatgpt_user_id", "user-stand-in"},
                           {"user_id", "user-stand-in"}}},
                         {"https://api.openai.com/profile",
                          {{"email", CodexBackendStandIn::email}, {"email_verified", true}}}};
    // The third part only fills the place of a signature; it is not computed from the other two.
    return base64URL(header.dump()) + "." + base64URL(claims.dump()) + "." + base64URL("stand-in");
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
    // The flush brings out a failed write here, where it can still be reported; the stream's
    // destructor would swallow it.
    if (!stream.flush())
        throw std::runtime_error("Could not write " + path.string());
}

Response jsonReply(http::status status, const Json& body) {
    return LoopbackHttpServer::reply(status, "application/json", body.dump());
}

// What the model says to a request: the word it is asked to reply exactly, or the fixed answer.
std::string answerTo(const Json& request) {
    constexpr std::string_view asked = "Reply exactly ";
    const std::string said = CodexBackendStandIn::lastUserMessage(request);
    // "Reply exactly READY. Thanks" gives "READY": the text after the phrase is cut at the first
    // space or line break, then loses its trailing dots. The phrase is matched with its capital
    // letter, and the first occurrence counts.
    const std::size_t found = said.find(asked);
    if (found == std::string::npos)
        return CodexBackendStandIn::answerText;
    std::string word = said.substr(found + asked.size());
    word = word.substr(0, word.find_first_of(" \n"));
    while (!word.empty() && word.back() == '.')
        word.pop_back();
    // Nothing is left when the phrase is followed by a space, a line break or just dots; the fixed
    // answer then stands in, so the reply is not empty for that reason.
    return word.empty() ? std::string(CodexBackendStandIn::answerText) : word;
}

// The streamed answer of one model request: the response made, its one message, its end.
Response streamedAnswer(int number, const std::string& text) {
    // The number makes the ids of the response and its message differ from one model request to
    // the next.
    const std::string id = "resp_stand_in_" + std::to_string(number);
    const Json message = {
        {"type", "message"},
        {"role", "assistant"},
        {"phase", "final_answer"},
        {"id", "msg_stand_in_" + std::to_string(number)},
        {"content",
         Json::array({{{"type", "output_text"}, {"text", text}, {"annotations", Json::array()}}})}};
    const Json usage = {{"input_tokens", 1},
                        {"input_tokens_details", nullptr},
                        {"output_tokens", 1},
                        {"output_tokens_details", nullptr},
                        {"total_tokens", 2}};
    // The three events form one body that is sent as a whole. The first and the last carry the
    // same response id, and the message between them is complete, with no partial text before it.
    const std::string events =
        LoopbackHttpServer::serverSentEvent(
            "response.created", Json{{"type", "response.created"}, {"response", {{"id", id}}}}.dump()) +
        LoopbackHttpServer::serverSentEvent(
            "response.output_item.done",
            Json{{"type", "response.output_item.done"}, {"output_index", 0}, {"item", message}}.dump()) +
        LoopbackHttpServer::serverSentEvent(
            "response.completed",
            Json{{"type", "response.completed"}, {"response", {{"id", id}, {"usage", usage}}}}.dump());
    return LoopbackHttpServer::reply(http::status::ok, "text/event-stream", events);
}

// The refusal of a model request while the limit holds, with the headers of the usage window.
Response usageLimitReached(std::int64_t resetsAt, std::int64_t now) {
    // The seconds left are held at 0 once the reset time has passed, because the limit does not
    // end by itself: requests are refused until lift() is called.
    const Json body = {{"error",
                        {{"type", "usage_limit_reached"},
                         {"message", "The usage limit has been reached"},
                         {"plan_type", planType},
                         {"resets_at", resetsAt},
                         {"resets_in_seconds", std::max<std::int64_t>(resetsAt - now, 0)}}}};
    Response response = jsonReply(http::status::too_many_requests, body);
    // The headers repeat the state of the body for the primary window: fully used, 300 minutes
    // long, and the same reset time in seconds.
    response.set("x-codex-primary-used-percent", "100");
    response.set("x-codex-primary-window-minutes", std::to_string(windowMinutes));
    response.set("x-codex-primary-reset-at", std::to_string(resetsAt));
    return response;
}

} // namespace

// Answers on the server's thread; the test thread sets the limit and reads what was received.
class CodexBackendStandIn::Backend {
public:
    // The handler keeps a pointer to this object, so a Backend must stay at one address. Requests
    // may arrive as soon as http_ is built, which is after the other members because it is
    // declared last.
    Backend()
        : http_([this](const Request& request) { return answer(request); }, certificate_.server()) {}

    const TestCertificate& certificate() const { return certificate_; }
    unsigned short port() const { return http_.port(); }

    // Both values change under one lock, so a request never sees the new limit with the old reset
    // time.
    void limit(std::int64_t resetsAt) {
        const std::lock_guard lock(mutex_);
        resetsAt_ = resetsAt;
        limited_ = true;
    }
    // The reset time is kept, so resetsAt() still gives the last limit's time after lifting.
    void lift() {
        const std::lock_guard lock(mutex_);
        limited_ = false;
    }
    std::int64_t resetsAt() const {
        const std::lock_guard lock(mutex_);
        return resetsAt_;
    }
    // The copy is made under the lock, so the test can go through it while the server's thread
    // adds more.
    std::vector<Json> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<Clock::time_point> times() const {
        const std::lock_guard lock(mutex_);
        return times_;
    }
    // The observer runs under this same mutex, so once this returns the previous one is no longer
    // running and will not be called again.
    void onModelRequest(std::function<void(std::size_t, const Json&)> observe) {
        const std::lock_guard lock(mutex_);
        observe_ = std::move(observe);
    }

private:
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port()); }

    // Runs on the server's thread. Only model() and usage() take the mutex; the other replies
    // depend on nothing that the test can change.
    Response answer(const Request& request) {
        const std::string_view path = LoopbackHttpServer::path(request);
        const bool get = request.method() == http::verb::get;
        if (get && path == "/backend-api/wham/accounts/check")
            return jsonReply(http::status::ok,
                             {{"accounts", Json::array({{{"id", accountID},
                                                         {"plan_type", planType},
                                                         {"workspace_backend_origin", origin()},
                                                         {"account_routing_override", "NO_CONSTRAINT"}}})}});
        if (get && path == "/backend-api/wham/usage")
            return usage();
        // This path is matched whatever the method: a POST is a model request, and anything else
        // gets the refusal below instead of a 404.
        if (path == "/backend-api/codex/responses") {
            if (request.method() == http::verb::post)
                return model(request);
            // The WebSocket upgrade: refused, and the CLI takes HTTPS instead.
            return LoopbackHttpServer::reply(http::status::upgrade_required, "text/plain", "");
        }
        return jsonReply(http::status::not_found, {{"detail", "Not Found"}});
    }

    Response model(const Request& request) {
        // With false as the last argument a malformed body gives a discarded value instead of an
        // exception. That value is no object, so it gets status 400, as a bare array does, and is
        // neither recorded nor shown to the observer.
        const Json body = Json::parse(request.body(), nullptr, false);
        if (!body.is_object())
            return jsonReply(http::status::bad_request, {{"error", {{"message", "The body is not JSON"}}}});
        // Taken before the lock, so that time spent waiting for the mutex does not count towards
        // the arrival.
        const Clock::time_point arrived = Clock::now();
        const std::lock_guard lock(mutex_);
        // The index counts from 0 and is the position the request is about to take in
        // modelRequests(). The observer runs with the mutex held and delays the reply until it
        // returns; it must not call limit(), lift() or the reading methods, which would lock the
        // same mutex again.
        if (observe_)
            observe_(requests_.size(), body);
        // Refused requests are recorded too, and both lists grow together, so that one index fits
        // a request and its time.
        requests_.push_back(body);
        times_.push_back(arrived);
        if (limited_)
            return usageLimitReached(resetsAt_, unixSeconds(arrived));
        // The size is read after the request was added, so the first request gets 1. Refused ones
        // count as well: if the first is refused, the second is answered as "resp_stand_in_2".
        return streamedAnswer(static_cast<int>(requests_.size()), answerTo(body));
    }

    Response usage() const {
        const std::int64_t now = unixSeconds(Clock::now());
        const std::lock_guard lock(mutex_);
        const bool limited = limited_;
        // Without a limit the window appears to start now: 300 * 60 = 18000 seconds remain and 0
        // percent is used. Under a limit the reset time is the one the test set, the same that
        // refused model requests state.
        const std::int64_t resetsAt = limited ? resetsAt_ : now + windowMinutes * 60;
        const Json window = {{"used_percent", limited ? 100 : 0},
                             {"limit_window_seconds", windowMinutes * 60},
                             {"reset_after_seconds", std::max<std::int64_t>(resetsAt - now, 0)},
                             {"reset_at", resetsAt}};
        return jsonReply(http::status::ok, {{"plan_type", planType},
                                            {"rate_limit",
                                             {{"allowed", !limited},
                                              {"limit_reached", limited},
                                              {"primary_window", window},
                                              {"secondary_window", nullptr}}},
                                            {"credits", nullptr}});
    }

    // Declared before http_, whose constructor takes the server's certificate from it.
    const TestCertificate certificate_;
    // Mutable because the const readers lock it too.
    mutable std::mutex mutex_;
    std::int64_t resetsAt_ = 0;
    bool limited_ = false;
    std::vector<Json> requests_;
    std::vector<Clock::time_point> times_;
    std::function<void(std::size_t, const Json&)> observe_;
    // Last: it stops serving before the members its handler reads go away.
    LoopbackHttpServer http_;
};

CodexBackendStandIn::CodexBackendStandIn()
    : backend_(std::make_unique<Backend>()) {}

// Defined here, where Backend is a complete type, as the unique_ptr needs in order to delete it.
CodexBackendStandIn::~CodexBackendStandIn() = default;

// Can be repeated on the same folder: existing folders are accepted and the three files are
// written anew, with a token issued at the current time.
void CodexBackendStandIn::signIn(const std::filesystem::path& codexHome) const {
    std::filesystem::create_directories(codexHome);
    const std::int64_t now = unixSeconds(Clock::now());
    const std::string token = signInToken(now);
    // One token serves as both id token and access token, and the account id beside them equals
    // the one in its claims.
    writeFile(codexHome / "auth.json", Json{{"auth_mode", "chatgpt"},
                                            {"OPENAI_API_KEY", nullptr},
                                            {"tokens",
                                             {{"id_token", token},
                                              {"access_token", token},
                                              {"refresh_token", "stand-in-refresh"},
                                              {"account_id", accountID}}},
                                            {"last_refresh", "2026-01-01T00:00:00Z"}}
                                           .dump());
    // Request compression is off so that the stand-in reads the bodies as they are; the notices
    // would stop the interactive CLI for a choice.
    writeFile(codexHome / "config.toml",
              "chatgpt_base_url = \"https://127.0.0.1:" + std::to_string(backend_->port()) +
                  "/backend-api/\"\n"
                  "check_for_update_on_startup = false\n"
                  "\n[analytics]\nenabled = false\n"
                  "\n[features]\nenable_request_compression = false\napps = false\nplugins = false\n"
                  "\n[notice]\nhide_rate_limit_model_nudge = true\n"
                  "\n[notice.model_migrations]\n\"gpt-5.5\" = \"gpt-6-sol\"\n");
    // The file name must stay the one that environment() gives, or the CLI is pointed at a
    // certificate authority that is not there.
    writeFile(codexHome / "stand-in-authority.pem", backend_->certificate().authority());
}

std::map<std::string, std::string>
CodexBackendStandIn::environment(const std::filesystem::path& codexHome) const {
    // Only builds the paths; signIn() must have been called with the same folder for the files to
    // exist.
    return {{"CODEX_HOME", codexHome.string()},
            {"CODEX_CA_CERTIFICATE", (codexHome / "stand-in-authority.pem").string()}};
}

void CodexBackendStandIn::limit(Clock::time_point resetsAt) {
    backend_->limit(unixSeconds(resetsAt));
}

void CodexBackendStandIn::lift() {
    backend_->lift();
}

std::int64_t CodexBackendStandIn::resetsAt() const {
    return backend_->resetsAt();
}

std::vector<Json> CodexBackendStandIn::modelRequests() const {
    return backend_->requests();
}

std::vector<CodexBackendStandIn::Clock::time_point> CodexBackendStandIn::modelRequestTimes() const {
    return backend_->times();
}

void CodexBackendStandIn::onModelRequest(std::function<void(std::size_t, const Json&)> observe) {
    backend_->onModelRequest(std::move(observe));
}

std::string CodexBackendStandIn::lastUserMessage(const Json& request) {
    const auto input = request.find("input");
    if (input == request.end() || !input->is_array())
        return {};
    // The search runs from the end, since a request can hold earlier turns of the conversation as
    // well, and an older user message must not decide the answer.
    for (auto item = input->rbegin(); item != input->rend(); ++item) {
        // The check for an object comes first because value() throws on any other kind of JSON.
        if (!item->is_object() || item->value("type", "") != "message" || item->value("role", "") != "user")
            continue;
        // Text parts are joined with nothing between them: "Reply exactly " and "READY" become
        // "Reply exactly READY". Other kinds of part are skipped, and a last user message without
        // text gives an empty string rather than a look at earlier ones.
        std::string text;
        for (const Json& part : item->value("content", Json::array()))
            if (part.is_object() && part.value("type", "") == "input_text")
                text += part.value("text", "");
        return text;
    }
    return {};
}

} // namespace corvane::testing
