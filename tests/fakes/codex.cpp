// A stand-in for the Codex command-line tool's app-server, for tests of the programs that start
// it or connect to its daemon. Copied into a test's own folder as "codex", it reads its scenario
// from "codex-scenario.json" beside the path it was started as, and appends what it sees to
// "codex-log.jsonl" there: one {"start": {"pid", "argv", "codexHome"}} record when it starts, then
// a record for every message it reads. It speaks what the real tool speaks on each road:
// - "app-server" (with "--stdio" or without): JSON-RPC in JSON lines over its standard streams,
//   one {"stdin": line} record a line; it ends at the end of its input;
// - "app-server --listen unix://PATH": the daemon. It listens on a Unix socket at PATH and serves
//   one connection after another, each a WebSocket after an HTTP upgrade, one JSON-RPC message a
//   WebSocket message: {"listening": PATH} once it listens, {"connection": n} when the n-th
//   connection (from 0) is upgraded, then {"received": message, "connection": n} for every
//   message and {"closed": n} at its end. A connection that does not begin with a WebSocket
//   upgrade (a JSON line, say) is closed without an answer and logged as {"refused": n}, n being
//   the number of the next upgraded one. It runs until it is stopped;
// - "app-server proxy --sock PATH": passes bytes unchanged between its standard streams and the
//   socket at PATH, as the real proxy does, and ends when either side ends.
//
// Scenario: {"launches": [launch, ...]}, the first launch for the first start (for the daemon:
// the first connection) and so on, the last one for every later start; or one launch for every
// start. A launch:
//   "upgrade" (daemon only): "refuse" answers the WebSocket upgrade with "403 Forbidden" and closes
//             the connection, logged as refused; "silent" reads the upgrade and never answers it,
//             until the client goes
//   "codexHome": the home its "initialize" answer names (default: $CODEX_HOME)
//   "methods": {"<method>": [step, ...]}: the n-th request of a method gets its n-th step, and
//              the last step answers the rest
//   "requests": [{"method": "<method>", "params": {...}, "steps": [step, ...]}, ...]: a request
//              of that method whose params hold every member of "params" with an equal value
//              (all of them when "params" is absent) is answered by the first such entry: its
//              n-th match by the n-th step, the last step answering the rest. A request that no
//              entry matches is answered from "methods". This serves conversations answered by
//              thread id, turn id and cursor.
// A step (every member optional):
//   "before", "after": JSON values written as messages before and after the answer
//   "answer": the answer's members ("id" is added when absent); without it the default answer:
//             for "initialize" {"codexHome": ..., "userAgent": ...}, else a "method not found" error
//   "raw": bytes written in place of an answer (one message of them on a WebSocket)
//   "padTo": the answer is made exactly this many bytes long with a "pad" text member
//   "lineFeed": false leaves the answer line unterminated (lines only)
//   "lineFeedAfterMs": the answer line's line feed is written alone after this pause (lines only)
//   "split": the step's bytes are written in pieces of this many bytes, with short pauses; on a
//            WebSocket each message goes in fragments of this many bytes
//   "silent": true writes "before" and nothing more
//   "binary": true sends the answer as a binary WebSocket message (daemon only)
//   "pingFlood": true writes "before", then WebSocket pings as fast as it can, reading away all
//                the client sends, until the connection fails (daemon only)
//   "pingEveryMs": writes "before", then a WebSocket ping this often until the connection fails
//                  (daemon only)
//   "fragmentsForever": true writes "before", then begins a text message and adds one-byte
//                       fragments to it every few milliseconds until the connection fails
//                       (daemon only)
//   "fragmentFlood": true writes "before", then begins a text message and adds one-byte fragments
//                    to it as fast as it can until the connection fails; a number N adds N of
//                    them at most, and then holds the unfinished message until the client goes.
//                    Either logs {"flood": n}, the fragments it wrote before it ended (daemon only)
//   "exit": writes "before", then exits with this status
//   "exitAfterAnswer": true ends the program once the step is written; the daemon instead drops
//                      the connection (without a WebSocket close) and serves the next one
// In "before", "after" and "answer", an "id" of "$id" is the request's id, "$idText" its text,
// "$olderId" the id before it and "$nextId" the id after it.
//
// Started with the first argument "queue" it acts as the "queue" command instead: it logs its
// start (argv and CODEX_HOME) as always, then follows the launch's "queue" member (all optional):
//   "ignoreTerm": true ignores SIGTERM from the start
//   "sleepMs": waits this long first
//   "waitFor": then waits until a file at this path exists
//   "stderr": text written to standard error
//   "status": the exit status (default 0)
//
// Started with the first argument "exec" it is a native run instead: its start record also holds
// the environment, working folder, whether standard input was empty and whether the run's
// "launch.json" was already written, and the run plays as tests/fakes/FakeNativeRun.hpp says.
#include "tests/fakes/FakeNativeRun.hpp"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using Socket = asio::local::stream_protocol::socket;

fs::path folder;

void logRecord(const json& record) {
    std::ofstream log(folder / "codex-log.jsonl", std::ios::app);
    log << record.dump() << '\n';
}

int previousLaunches() {
    std::ifstream log(folder / "codex-log.jsonl");
    int count = 0;
    for (std::string line; std::getline(log, line);) {
        if (json::parse(line, nullptr, false).contains("start"))
            ++count;
    }
    return count;
}

json launchScenario(int launch) {
    std::ifstream file(folder / "codex-scenario.json");
    if (!file)
        return json::object();
    const json scenario = json::parse(file);
    if (!scenario.contains("launches"))
        return scenario;
    const json& launches = scenario["launches"];
    return launches.at(std::min<std::size_t>(static_cast<std::size_t>(launch), launches.size() - 1));
}

bool writeAllTo(int descriptor, const char* bytes, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count = ::write(descriptor, bytes + written, size - written);
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

void writeAll(const std::string& bytes) {
    if (!writeAllTo(STDOUT_FILENO, bytes.data(), bytes.size()))
        std::exit(3);
}

void pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int queueCommand(const json& queue) {
    if (queue.value("ignoreTerm", false))
        std::signal(SIGTERM, SIG_IGN);
    pause(queue.value("sleepMs", 0));
    if (const auto release = queue.find("waitFor"); release != queue.end()) {
        while (!fs::exists(release->get<std::string>()))
            pause(10);
    }
    const std::string said = queue.value("stderr", "");
    for (std::size_t written = 0; written < said.size();) {
        const ssize_t count = ::write(STDERR_FILENO, said.data() + written, said.size() - written);
        if (count <= 0)
            return 3;
        written += static_cast<std::size_t>(count);
    }
    return queue.value("status", 0);
}

json withID(json line, const json& id) {
    if (!line.is_object())
        return line;
    const auto found = line.find("id");
    if (found == line.end() || !found->is_string())
        return line;
    const std::string placeholder = *found;
    const long long number = id.is_number_integer() ? id.get<long long>() : 0;
    if (placeholder == "$id")
        *found = id;
    else if (placeholder == "$idText")
        *found = std::to_string(number);
    else if (placeholder == "$olderId")
        *found = number - 1;
    else if (placeholder == "$nextId")
        *found = number + 1;
    return line;
}

std::vector<std::string> messages(const json& values, const json& id) {
    std::vector<std::string> texts;
    for (const json& value : values)
        texts.push_back(withID(value, id).dump());
    return texts;
}

std::string lines(const json& values, const json& id) {
    std::string bytes;
    for (const std::string& message : messages(values, id))
        bytes += message + "\n";
    return bytes;
}

json defaultAnswer(const std::string& method, const json& launch) {
    if (method == "initialize") {
        const char* home = std::getenv("CODEX_HOME");
        return {{"result",
                 {{"codexHome", launch.value("codexHome", home ? home : "")}, {"userAgent", "fake-codex"}}}};
    }
    return {{"error", {{"code", -32601}, {"message", "fake codex has no answer for " + method}}}};
}

// The step's answer as it is written, without a line feed: its "raw" bytes, or the answer.
std::string answerText(const json& step, const std::string& method, const json& id, const json& launch) {
    if (step.contains("raw"))
        return step["raw"].get<std::string>();
    json answer = step.contains("answer") ? step["answer"] : defaultAnswer(method, launch);
    if (!answer.contains("id"))
        answer["id"] = id;
    answer = withID(std::move(answer), id);
    if (step.contains("padTo")) {
        answer["pad"] = "";
        const std::size_t bare = answer.dump().size();
        answer["pad"] = std::string(step["padTo"].get<std::size_t>() - bare, 'x');
    }
    return answer.dump();
}

// A step on standard output, in lines.
void perform(const json& step, const std::string& method, const json& id, const json& launch) {
    std::string bytes = lines(step.value("before", json::array()), id);
    if (step.contains("exit")) {
        writeAll(bytes);
        std::exit(step["exit"].get<int>());
    }
    if (step.value("silent", false)) {
        writeAll(bytes);
        return;
    }
    std::string lineFeedLater;
    bytes += answerText(step, method, id, launch);
    if (!step.contains("raw")) {
        if (step.contains("lineFeedAfterMs"))
            lineFeedLater = "\n";
        else if (step.value("lineFeed", true))
            bytes += "\n";
    }
    bytes += lines(step.value("after", json::array()), id);
    const std::size_t piece = step.value("split", bytes.size());
    for (std::size_t start = 0; start < bytes.size(); start += piece) {
        if (start > 0)
            pause(5);
        writeAll(bytes.substr(start, piece));
    }
    if (!lineFeedLater.empty()) {
        pause(step["lineFeedAfterMs"].get<int>());
        writeAll(lineFeedLater);
    }
}

// Whether the request's params hold every member of `wanted` with an equal value.
bool holds(const json& params, const json& wanted) {
    if (!wanted.is_object())
        return true;
    for (const auto& [key, value] : wanted.items()) {
        if (!params.is_object() || !params.contains(key) || params[key] != value)
            return false;
    }
    return true;
}

// The step of the first "requests" entry that the request matches, when one does.
std::optional<json> matchedStep(const json& launch, const std::string& method, const json& params,
                                std::map<std::size_t, std::size_t>& matches) {
    const json entries = launch.value("requests", json::array());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const json& entry = entries[index];
        if (entry.value("method", "") != method || !holds(params, entry.value("params", json::object())))
            continue;
        const json steps = entry.value("steps", json::array());
        const std::size_t call = matches[index]++;
        return steps.empty() ? json::object() : steps.at(std::min(call, steps.size() - 1));
    }
    return std::nullopt;
}

// The step that answers a request: the first "requests" entry it matches, else its method's.
json stepFor(const json& launch, const std::string& method, const json& params,
             std::map<std::string, std::size_t>& calls, std::map<std::size_t, std::size_t>& matches) {
    if (auto matched = matchedStep(launch, method, params, matches))
        return std::move(*matched);
    const json steps = launch.value("methods", json::object()).value(method, json::array());
    const std::size_t call = calls[method]++;
    return steps.empty() ? json::object() : steps.at(std::min(call, steps.size() - 1));
}

// JSON lines on the standard streams.
int serveLines(const json& launch) {
    std::map<std::string, std::size_t> calls;
    std::map<std::size_t, std::size_t> matches; // by index of the "requests" entry
    for (std::string line; std::getline(std::cin, line);) {
        logRecord({{"stdin", line}});
        const json message = json::parse(line, nullptr, false);
        if (!message.is_object() || !message.contains("id") || !message.contains("method"))
            continue;
        const std::string method = message["method"];
        const json step = stepFor(launch, method, message.value("params", json()), calls, matches);
        perform(step, method, message["id"], launch);
        if (step.value("exitAfterAnswer", false))
            return 0;
    }
    return 0;
}

// One message on the WebSocket, in fragments of `piece` bytes.
void sendMessage(websocket::stream<Socket>& socket, const std::string& text, std::size_t piece) {
    if (piece == 0 || piece >= text.size()) {
        socket.write(asio::buffer(text));
        return;
    }
    for (std::size_t start = 0; start < text.size(); start += piece) {
        if (start > 0)
            pause(5);
        const std::size_t size = std::min(piece, text.size() - start);
        socket.write_some(start + size == text.size(), asio::buffer(text.data() + start, size));
    }
}

// Adds one-byte fragments to a text message as fast as it can: endlessly for `true`, else that
// many, then holds the connection until the client goes. The fragments written are logged when
// the flood ends, whatever ends it.
void floodWithFragments(websocket::stream<Socket>& socket, const json& flood) {
    // Endlessly: as many as a count can hold.
    const std::size_t most =
        flood.is_number_unsigned() ? flood.get<std::size_t>() : std::numeric_limits<std::size_t>::max();
    std::size_t written = 0;
    boost::system::error_code error;
    while (!error && written < most) {
        socket.write_some(false, asio::buffer("x", 1), error);
        written += error ? 0 : 1;
    }
    logRecord({{"flood", written}});
    char bytes[4096];
    while (!error)
        socket.next_layer().read_some(asio::buffer(bytes), error);
    throw boost::system::system_error(error);
}

// Keeps the connection busy as the step asks, until the connection fails (which throws).
void occupy(websocket::stream<Socket>& socket, const json& step) {
    if (step.value("pingFlood", false)) {
        // What the client sends back is read away at once, so that nothing slows the flood.
        const int descriptor = socket.next_layer().native_handle();
        std::thread drain([descriptor] {
            char bytes[65536];
            while (::read(descriptor, bytes, sizeof bytes) > 0) {
            }
        });
        try {
            for (;;)
                socket.ping({});
        } catch (...) {
            ::shutdown(descriptor, SHUT_RDWR);
            drain.join();
            throw;
        }
    }
    if (step.contains("pingEveryMs")) {
        for (;;) {
            pause(step["pingEveryMs"].get<int>());
            socket.ping({});
        }
    }
    if (step.value("fragmentsForever", false)) {
        for (;;) {
            socket.write_some(false, asio::buffer("x", 1));
            pause(2);
        }
    }
    if (const json flood = step.value("fragmentFlood", json(false)); flood != false)
        floodWithFragments(socket, flood);
}

// A step on a daemon connection. False when the connection is to be dropped.
bool performOnSocket(websocket::stream<Socket>& socket, const json& step, const std::string& method,
                     const json& id, const json& launch) {
    const std::size_t piece = step.value("split", std::size_t{0});
    for (const std::string& message : messages(step.value("before", json::array()), id))
        sendMessage(socket, message, piece);
    if (step.contains("exit"))
        std::exit(step["exit"].get<int>());
    occupy(socket, step);
    if (step.value("silent", false))
        return true;
    socket.binary(step.value("binary", false));
    sendMessage(socket, answerText(step, method, id, launch), piece);
    socket.text(true);
    for (const std::string& message : messages(step.value("after", json::array()), id))
        sendMessage(socket, message, piece);
    return !step.value("exitAfterAnswer", false);
}

// Holds a connection whose upgrade is never answered until the client goes.
void holdUnanswered(Socket& connection) {
    char bytes[4096];
    boost::system::error_code error;
    while (!error)
        connection.read_some(asio::buffer(bytes), error);
}

// Answers the upgrade with a refusal.
void refuseUpgrade(Socket& connection) {
    char bytes[4096];
    boost::system::error_code error;
    connection.read_some(asio::buffer(bytes), error);
    const std::string refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    asio::write(connection, asio::buffer(refusal), error);
}

// Serves one connection; false when it was refused.
bool serveConnection(Socket connection, int index) {
    const json launch = launchScenario(index);
    const std::string upgrade = launch.value("upgrade", "");
    if (upgrade == "silent" || upgrade == "refuse") {
        if (upgrade == "silent")
            holdUnanswered(connection);
        else
            refuseUpgrade(connection);
        logRecord({{"refused", index}});
        return false;
    }
    websocket::stream<Socket> socket(std::move(connection));
    socket.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
        response.set("x-codex-websocket-max-unfragmented-message-bytes", "16777216");
    }));
    boost::system::error_code error;
    socket.accept(error);
    if (error) {
        logRecord({{"refused", index}});
        return false;
    }
    socket.read_message_max(64 * 1024 * 1024);
    logRecord({{"connection", index}});
    std::map<std::string, std::size_t> calls;
    std::map<std::size_t, std::size_t> matches;
    try {
        for (;;) {
            boost::beast::flat_buffer buffer;
            socket.read(buffer);
            const std::string text = boost::beast::buffers_to_string(buffer.data());
            logRecord({{"received", text}, {"connection", index}});
            const json message = json::parse(text, nullptr, false);
            if (!message.is_object() || !message.contains("id") || !message.contains("method"))
                continue;
            const std::string method = message["method"];
            const json step = stepFor(launch, method, message.value("params", json()), calls, matches);
            if (!performOnSocket(socket, step, method, message["id"], launch))
                break;
        }
    } catch (const boost::system::system_error&) {
        // The client went away.
    }
    // The record says the connection has ended, so the socket is closed before it is written.
    boost::system::error_code ignored;
    socket.next_layer().close(ignored);
    logRecord({{"closed", index}});
    return true;
}

// The daemon: WebSocket connections on a Unix socket, one after another, until it is stopped.
int serveDaemon(const std::string& path) {
    std::signal(SIGPIPE, SIG_IGN);
    asio::io_context io;
    ::unlink(path.c_str());
    asio::local::stream_protocol::acceptor acceptor(io, asio::local::stream_protocol::endpoint(path));
    logRecord({{"listening", path}});
    for (int index = 0;;) {
        Socket connection(io);
        acceptor.accept(connection);
        if (serveConnection(std::move(connection), index))
            ++index;
    }
}

// The proxy: bytes both ways between the standard streams and the socket, unchanged.
int proxy(const std::string& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        std::cerr << "failed to connect to " << path << '\n';
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    pollfd ends[2] = {{STDIN_FILENO, POLLIN, 0}, {socket, POLLIN, 0}};
    char buffer[65536];
    for (;;) {
        if (::poll(ends, 2, -1) < 0)
            return 1;
        if (ends[0].revents != 0) {
            const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
            if (count <= 0) {
                ::shutdown(socket, SHUT_WR);
                ends[0].fd = -1;
            } else if (!writeAllTo(socket, buffer, static_cast<std::size_t>(count))) {
                return 1;
            }
        }
        if (ends[1].revents != 0) {
            const ssize_t count = ::read(socket, buffer, sizeof(buffer));
            if (count <= 0)
                return 0;
            if (!writeAllTo(STDOUT_FILENO, buffer, static_cast<std::size_t>(count)))
                return 1;
        }
    }
}

// The value of an option given as "--name VALUE" after the first arguments.
std::optional<std::string> option(int argc, char** argv, std::string_view name) {
    for (int index = 1; index + 1 < argc; ++index) {
        if (argv[index] == name)
            return std::string(argv[index + 1]);
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    folder = fs::path(argv[0]).parent_path();
    json arguments = json::array();
    for (int index = 1; index < argc; ++index)
        arguments.push_back(argv[index]);
    const char* home = std::getenv("CODEX_HOME");
    if (argc > 1 && std::string(argv[1]) == "exec")
        return fake::nativeRun(folder / "codex-log.jsonl", argc, argv,
                               {{"codexHome", home ? json(home) : json()}});
    const json launch = launchScenario(previousLaunches());
    logRecord(
        {{"start", {{"pid", ::getpid()}, {"argv", arguments}, {"codexHome", home ? json(home) : json()}}}});
    if (argc > 1 && std::string(argv[1]) == "queue")
        return queueCommand(launch.value("queue", json::object()));
    if (argc > 2 && std::string(argv[2]) == "proxy")
        return proxy(option(argc, argv, "--sock").value_or(""));
    if (const std::optional<std::string> listen = option(argc, argv, "--listen");
        listen && listen->starts_with("unix://"))
        return serveDaemon(listen->substr(std::string_view("unix://").size()));
    return serveLines(launch);
}
