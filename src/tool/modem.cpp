// kelmor-tool modem receive --port COMn --smf TYPE [--level 0|5|9] [--out FILE.ssf] [--json FILE]
// kelmor-tool modem transmit --port COMn (--ssf FILE.ssf | --project FILE.spf --node NAME)
//                            [--level 0|5|9] [--yes|--no]
// The modem exchange on a real serial port with real timers: every status line is printed as it
// happens, questions are asked on the terminal (or answered by --yes / --no), and the exit code is
// 0 only when the whole chain ran.
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/hex.h"
#include "designer/definitiontypes.h"
#include "designer/exchange_network.h"
#include "designer/network.h"
#include "designer/projectfile.h"
#include "modemcfg/definition.h"
#include "modemcfg/exchange.h"
#include "platform/ansi.h"
#include "platform/inifile.h"
#include "platform/programdir.h"
#include "serial/commport.h"
#include "tool/command.h"

namespace {

using namespace kelmor;
using modemcfg::ExchangeResult;
using modemcfg::ExchangeTimer;
using modemcfg::StatusMode;

// Converts the text from ANSI to UTF-8, then drops the CR of every CR LF pair so each line ends in
// a single LF. For example "a\r\nb" becomes "a\nb", while a lone "\r" with no LF after it is kept.
std::string Shown(const std::string& ansi) {
    std::string text = platform::AnsiToUtf8(ansi);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR is skipped only when an LF follows it; a CR that ends the text is copied.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// Messages and questions on the terminal. A question is answered by --yes / --no when given,
// else from standard input ("y" or "yes" is Yes; anything else, or end of input, is No).
class TerminalPrompter : public platform::Prompter {
  public:
    // When set, every question takes this value and standard input is never read. RunReceive and
    // RunTransmit fill it from --yes and --no.
    std::optional<bool> answer;

    // A prompt counts as a question only with YesNo or YesNoCancel buttons. Anything else is
    // printed as MESSAGE and answered Ok without waiting. A question returns only Yes or No, never
    // Cancel, even when Cancel is offered.
    platform::Answer Ask(const platform::Prompt& prompt) override {
        const bool question = prompt.buttons == platform::Buttons::YesNo ||
                              prompt.buttons == platform::Buttons::YesNoCancel;
        if (!question) {
            std::printf("MESSAGE: %s\n", Shown(prompt.text).c_str());
            std::fflush(stdout);
            return platform::Answer::Ok;
        }
        std::printf("QUESTION: %s\n", Shown(prompt.text).c_str());
        bool yes = false;
        if (answer) {
            yes = *answer;
            std::printf("answer: %s\n", yes ? "Yes" : "No");
        } else {
            std::printf("[y/N] ");
            std::fflush(stdout);
            std::string line;
            // The check is case-sensitive: "y", "Y" and "yes" give Yes, while "YES", an empty line
            // or a failed read leave yes false.
            if (std::getline(std::cin, line)) yes = line == "y" || line == "Y" || line == "yes";
            std::printf("%s\n", yes ? "Yes" : "No");
        }
        std::fflush(stdout);
        return yes ? platform::Answer::Yes : platform::Answer::No;
    }
};

// The exchange's host: a TCommPort, three Qt timers and the terminal.
class ToolHost : public modemcfg::ExchangeHost {
  public:
    // Port defaults set before the port is ever opened. ApplySerialSettings later replaces the
    // baud rate, data bits, parity and stop bits only when the exchange supplies them. The timers
    // are single-shot, so each StartTimer call yields at most one timeout.
    ToolHost(TerminalPrompter& prompter, bool logBytes) : logBytes_(logBytes) {
        port.SetBaudrate(serial::br__9600);
        port.SetRX_puskurin_koko(2048);
        port.SetRX_notify(2048);
        port.SetTX_puskurin_koko(4096);  // the largest parameter message fits in one piece
        port.SetDTRmode(serial::dtrENABLE);
        port.Setvaliaika(50);
        port.Settaustaajo(true);
        port.SetPrompter(&prompter);
        for (auto& t : timers_) {
            t.setSingleShot(true);
            t.setTimerType(Qt::PreciseTimer);  // the modem's time-outs, to the millisecond
        }
    }

    // Must run before the exchange starts, because the receive callback and the timer lambdas
    // dereference exchange_, which is null until this call. RunExchange calls it right after
    // building the exchange and before SetPortNumber and Start.
    void Attach(modemcfg::ModemExchange& exchange) {
        exchange_ = &exchange;
        port.tulleet_merkit = [this](serial::TCommPort* p) {
            // Empty notifications are dropped, so OnReceived is never handed an empty vector.
            if (p->ReceivedCount() <= 0) return;
            std::vector<uint8_t> bytes = p->TakeReceived();
            exchange_->OnReceived(bytes);
        };
        // Timer i reports itself as ExchangeTimer i. StartTimer and StopTimer index timers_ by the
        // same cast, so every ExchangeTimer value has to be below 3.
        for (size_t i = 0; i < timers_.size(); ++i) {
            QObject::connect(&timers_[i], &QTimer::timeout,
                             [this, i] { exchange_->OnTimer(static_cast<ExchangeTimer>(i)); });
        }
    }

    bool PortIsOpen() const override { return port.IsOpen(); }
    // Each optional setting is applied only when present; absent ones keep the port's current
    // value. Data bits are passed as the count minus 4, so 8 becomes 4. Any stop-bit setting other
    // than One or Two maps to one and a half.
    void ApplySerialSettings(const modemcfg::SerialSettings& s) override {
        if (s.baudRate) port.SetBaudrate(serial::BaudRateOf(*s.baudRate));
        if (s.dataBits) port.SetDatabits(static_cast<serial::TDataBits>(*s.dataBits - 4));
        if (s.parity) port.Setpariteetti(serial::ParityOf(*s.parity));
        if (s.stopBits) {
            port.SetStopbits(*s.stopBits == modemcfg::StopBitsSetting::One ? serial::sbOne
                             : *s.stopBits == modemcfg::StopBitsSetting::Two
                                 ? serial::sbTwo
                                 : serial::sbOnePointFive);
        }
        // Whatever the exchange asked for, the control lines are set the same way every time: DTR
        // low with DTR mode enabled, no flow control, and RTS low with RTS disabled.
        port.SetDTRline(false);
        port.SetDTRmode(serial::dtrENABLE);
        port.SetKattely(serial::fcNone);
        port.SetRTSline(false);
        port.SetRTSmode(serial::rtsDISABLE);
    }
    // Port numbers arrive 1-based from the command line, while the port's number type counts from
    // 0, so COM1 becomes 0.
    void SetPortNumber(int number) override {
        port.SetPortin_nro(static_cast<serial::TPortnro>(number - 1));
    }
    void OpenPort() override { port.SetOpen(true); }
    void ClosePort() override { port.SetOpen(false); }
    // The transmit buffer only grows. A frame larger than the current size, 4096 by default,
    // enlarges it; a smaller one leaves it unchanged.
    void ReserveTransmit(size_t bytes) override {
        if (static_cast<int>(bytes) > port.TX_puskurin_koko())
            port.SetTX_puskurin_koko(static_cast<int>(bytes));
    }
    bool QueueBytes(const modemcfg::Bytes& frame) override { return port.QueueWrite(frame); }
    // The mode is ignored on the terminal. A non-empty caption is printed as its own "==" line
    // before the status line.
    void StatusLine(const std::string& line, StatusMode mode, const std::string& caption) override {
        if (!caption.empty()) std::printf("== %s\n", Shown(caption).c_str());
        std::printf("%s\n", Shown(line).c_str());
        (void)mode;
        std::fflush(stdout);
    }
    // Frames are printed only with --log-bytes, one escaped hex line per frame with its direction.
    void StatusBytes(const modemcfg::Bytes& frame, bool sent) override {
        if (!logBytes_) return;
        std::printf("  %s %s\n", sent ? "PC -> modem:" : "modem -> PC:",
                    core::EscapedHexBytes(frame.data(), frame.size()).c_str());
    }
    // A QTimer that is already running is restarted with the new interval, so arming the same
    // timer again replaces its earlier deadline.
    void StartTimer(ExchangeTimer t, int ms) override { timers_[static_cast<size_t>(t)].start(ms); }
    void StopTimer(ExchangeTimer t) override { timers_[static_cast<size_t>(t)].stop(); }
    void MarkField(int index, const modemcfg::Field& f) override {
        std::printf("  rejected: field %d (%c), the modem holds %s\n", index, f.type,
                    Shown(f.value).c_str());
    }
    void ExchangeEnded(ExchangeResult r) override {
        // The result stays empty if the event loop ends without this call; RunExchange then
        // reports Interrupted.
        result = r;
        // Leave the event loop once the current handler has returned.
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    }

    // Public so RunExchange can set a device path before the exchange starts and close the port
    // after the event loop.
    serial::TCommPort port;
    std::optional<ExchangeResult> result;

  private:
    bool logBytes_;
    modemcfg::ModemExchange* exchange_ = nullptr;
    std::array<QTimer, 3> timers_;
};

// A single static instance, built at registration, is filled by whichever subcommand the command
// line names. Port defaults to COM1 and level to "0".
struct Options {
    std::string port = "COM1";
    std::string device;
    std::string smf;
    std::string definitions;
    std::string level = "0";
    std::string out;
    std::string json;
    std::string ssf;
    std::string project;
    std::string node;
    bool yes = false;
    bool no = false;
    bool logBytes = false;
    bool factory = false;
};

// Strips a case-insensitive "COM" prefix only when more text follows it, then requires digits
// alone. So "COM3" gives 3, "com12" gives 12 and "7" gives 7, while "COM" and "COM-1" give
// nullopt.
std::optional<int> PortNumberOf(const std::string& text) {
    std::string t = text;
    if (t.size() > 3 && platform::EqualsNoCase(t.substr(0, 3), "COM")) t = t.substr(3);
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return platform::TextToInt(t);
}

// Runs one exchange to its end. Returns the process exit code.
int RunExchange(const Options& o, designer::Network& net, TerminalPrompter& prompter,
                bool transmit) {
    // The port text is checked before any host or exchange is built. Bad text ends with usage code
    // 2 without touching a port.
    auto portNumber = PortNumberOf(o.port);
    if (!portNumber) {
        std::fprintf(stderr, "modem: --port wants COM1 … COM16, not %s\n", o.port.c_str());
        return 2;
    }
    // Host, target and exchange all live in this frame for the whole event loop. The exchange
    // holds the host, and Attach then points the host's callbacks back at the exchange.
    ToolHost host(prompter, o.logBytes);
    if (!o.device.empty()) host.port.SetDevicePath(o.device);
    designer::NetworkExchangeTarget target(net);
    modemcfg::ModemExchange exchange(host, target, prompter);
    host.Attach(exchange);
    exchange.SetPortNumber(*portNumber);
    // Only the first character is passed. CLI11 limits --level to "0", "5" or "9", and the default
    // is "0", so the string is never empty.
    exchange.SetSecurityLevel(o.level[0]);
    bool started = transmit ? exchange.StartTransmit() : exchange.StartReceive();
    // When the start call returns false, the event loop is never entered and the exit code is 1.
    if (!started) return 1;
    // Blocks until the zero-delay quit queued by ExchangeEnded, or any other quit of the
    // application.
    QCoreApplication::exec();
    // The port is closed after the loop whatever the result.
    host.port.SetOpen(false);
    ExchangeResult result = host.result.value_or(ExchangeResult::Interrupted);
    std::printf("result: %s\n", modemcfg::ResultText(result));
    // Only Completed gives exit code 0; every other result, including a missing one, gives 1.
    return result == ExchangeResult::Completed ? 0 : 1;
}

// Used by transmit only; receive picks its folder through DefinitionFolderFor instead.
std::string DefinitionsFolder(const Options& o) {
    return o.definitions.empty() ? platform::ProgramDir() : o.definitions;
}

void RunReceive(const Options& o) {
    TerminalPrompter prompter;
    // When both --yes and --no are given, the answer is Yes, since o.yes is the value stored.
    if (o.yes || o.no) prompter.answer = o.yes;
    std::string type = o.smf;
    // Removes a ".smf" suffix in any letter case, but only when a name precedes it: "Abc.SMF"
    // becomes "Abc", while ".smf" alone stays as it is.
    if (type.size() > 4 && platform::EqualsNoCase(type.substr(type.size() - 4), ".smf"))
        type.resize(type.size() - 4);
    // Without --definitions: the program folder, else the installed samples.
    const std::string folder =
        o.definitions.empty() ? platform::DefinitionFolderFor(modemcfg::DefinitionFileName(type))
                              : o.definitions;
    modemcfg::Definition def = modemcfg::ReadDefinition(folder, modemcfg::DefinitionFileName(type));
    // A definition that fails to read, or that reads but has no groups, ends with code 2 before
    // any network or port is set up.
    if (!def.Ok() || def.groups.empty()) {
        std::fprintf(stderr, "modem receive: no usable definition %s in %s%s%s\n",
                     modemcfg::DefinitionFileName(type).c_str(), folder.c_str(),
                     def.error.empty() ? "" : ": ", def.error.c_str());
        kelmor::tool::SetExitCode(2);
        return;
    }
    designer::DefinitionTypeInfo types(folder, o.factory, prompter);
    designer::Network net(prompter, &types);
    net.singleModemMode = true;
    // A one-node network whose parameter list is built from the definition's groups, so parameter
    // i belongs to group i. The receive exchange fills these values in.
    designer::TKuvio& node = net.NewNode(designer::Kind::Plain, type, 0, 0);
    node.name = type;
    node.parameters = modemcfg::NewParameterList(def.groups, false);
    // Factory mode shows every parameter, so every value is taken.
    if (o.factory)
        for (auto& p : node.parameters) p.shown = true;
    node.isNew = false;

    // The values are printed and saved only when the exchange completed.
    int code = RunExchange(o, net, prompter, false);
    if (code == 0) {
        std::printf("values:\n");
        // Pairs parameter i with group i and stops at the shorter of the two lists.
        for (size_t i = 0; i < node.parameters.size() && i < def.groups.size(); ++i) {
            std::printf("  %s = %s   (%s)\n", def.groups[i].key.c_str(),
                        Shown(node.parameters[i].value).c_str(),
                        Shown(def.groups[i].caption).c_str());
        }
        if (!o.json.empty()) {
            nlohmann::ordered_json j;
            j["type"] = type;
            j["parameters"] = nlohmann::ordered_json::array();
            for (size_t i = 0; i < node.parameters.size() && i < def.groups.size(); ++i) {
                j["parameters"].push_back({{"key", def.groups[i].key},
                                           {"value", Shown(node.parameters[i].value)},
                                           {"shown", node.parameters[i].shown}});
            }
            // The JSON is written with two-space indentation and a final newline. A failed write
            // sets code 1, yet the .ssf is still attempted.
            if (!platform::WriteFileAtomic(o.json, j.dump(2) + "\n")) {
                std::fprintf(stderr, "modem receive: cannot write %s\n", o.json.c_str());
                code = 1;
            }
        }
        if (!o.out.empty() && !designer::SaveNetwork(net, o.out)) code = 1;
    }
    // The command callback returns nothing, so the exit code is reported through SetExitCode.
    kelmor::tool::SetExitCode(code);
}

void RunTransmit(const Options& o) {
    TerminalPrompter prompter;
    if (o.yes || o.no) prompter.answer = o.yes;
    // Exactly one of --ssf and --project is required; giving both or neither ends with code 2.
    // --node is not checked here.
    if (o.ssf.empty() == o.project.empty()) {
        std::fprintf(stderr,
                     "modem transmit: give either --ssf FILE or --project FILE --node NAME\n");
        kelmor::tool::SetExitCode(2);
        return;
    }
    designer::DefinitionTypeInfo types(DefinitionsFolder(o), o.factory, prompter);
    designer::Network net(prompter, &types);
    net.singleModemMode = !o.ssf.empty();
    // --ssf loads as a single-modem file, and --project loads as a project whose node is then
    // chosen by --node.
    const std::string& path = net.singleModemMode ? o.ssf : o.project;
    // A load failure and a file with no nodes give the same message and code 2.
    if (!designer::LoadNetwork(net, path) || net.nodes.empty()) {
        std::fprintf(stderr, "modem transmit: %s holds no modem\n", path.c_str());
        kelmor::tool::SetExitCode(2);
        return;
    }
    // A single-modem file programs its first node. For a project this is reset below and replaced
    // by the name match.
    net.activeNode = net.nodes.front().get();
    if (!net.singleModemMode) {
        net.activeNode = nullptr;
        std::string names;
        // The loop does not stop at a match, because every name is collected for the error
        // message. With duplicate names the last match wins.
        for (auto& n : net.nodes) {
            // Names are compared as stored, without the conversion Shown applies for display.
            if (n->name == o.node) net.activeNode = n.get();
            names += " \"" + Shown(n->name) + "\"";
        }
        if (!net.activeNode) {
            std::fprintf(stderr, "modem transmit: no modem named \"%s\" in %s; it has%s\n",
                         o.node.c_str(), path.c_str(), names.c_str());
            kelmor::tool::SetExitCode(2);
            return;
        }
    }
    kelmor::tool::SetExitCode(RunExchange(o, net, prompter, true));
}

// Adds the options both subcommands share. Both bind to the one Options, and exactly one
// subcommand runs.
void AddCommon(CLI::App* cmd, Options& o) {
    cmd->add_option("--port", o.port, "COM1 … COM16 (device from KELMOR_COMn or the settings)");
    cmd->add_option("--device", o.device, "use this device path for the port");
    // CLI11 rejects any other value before a callback runs.
    cmd->add_option("--level", o.level, "security level")->check(CLI::IsMember({"0", "5", "9"}));
    cmd->add_option("--definitions", o.definitions,
                    "folder of the .smf definitions (default: the program folder)");
    cmd->add_flag("--yes", o.yes, "answer Yes to the type and version questions");
    cmd->add_flag("--no", o.no, "answer No to the type and version questions");
    cmd->add_flag("--log-bytes", o.logBytes, "print every frame sent and received");
    cmd->add_flag("--factory", o.factory, "factory mode: every parameter counts as shown");
}

// Runs at static initialisation through the bool's initialiser. Options is static so the
// subcommand callbacks can still reach it after this lambda returns.
const bool registered = kelmor::tool::Register([](CLI::App& app) {
    static Options o;
    auto* modem = app.add_subcommand("modem", "receive or transmit a modem's values over a port");
    modem->require_subcommand(1);

    auto* rx = modem->add_subcommand("receive", "read the parameter values of a modem");
    AddCommon(rx, o);
    rx->add_option("--smf", o.smf, "the modem's type (definition file name)")->required();
    rx->add_option("--out", o.out, "write the values to a single-modem file (.ssf)");
    rx->add_option("--json", o.json, "write the values as JSON");
    rx->callback([] { RunReceive(o); });

    auto* tx = modem->add_subcommand("transmit", "program a modem with values (and routes)");
    AddCommon(tx, o);
    tx->add_option("--ssf", o.ssf, "single-modem file: parameters only");
    tx->add_option("--project", o.project, "project file: parameters, protocol and routes");
    tx->add_option("--node", o.node, "the modem of the project to program");
    tx->callback([] { RunTransmit(o); });
});

}  // namespace
