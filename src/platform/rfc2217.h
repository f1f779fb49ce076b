#pragma once
// The client side of a serial port reached over the network: the Telnet stream (RFC 854 option
// negotiation, IAC escaping) with the COM-PORT-OPTION of RFC 2217 on top. No sockets here: bytes
// from the server go in through Feed(), bytes for the server collect in Outgoing(), and received
// data in Received(). NetworkSerialDevice moves the bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/serialdevice.h"

namespace kelmor::platform::rfc2217 {

inline constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                         kSe = 240;
inline constexpr uint8_t kOptBinary = 0, kOptEcho = 1, kOptSga = 3, kOptComPort = 44;

// COM-PORT-OPTION commands as the client sends them; the server answers with the same + 100.
enum Command : uint8_t {
    kSignature = 0,
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kNotifyLineState = 6,
    kNotifyModemState = 7,
    kFlowControlSuspend = 8,
    kFlowControlResume = 9,
    kSetLineStateMask = 10,
    kSetModemStateMask = 11,
    kPurgeData = 12,
};
inline constexpr uint8_t kServerOffset = 100;

// SET-CONTROL values.
enum Control : uint8_t {
    kFlowNone = 1,
    kFlowXonXoff = 2,
    kFlowHardware = 3,
    kDtrOn = 8,
    kDtrOff = 9,
    kRtsOn = 11,
    kRtsOff = 12,
};
// PURGE-DATA values: the server's receive buffer (what the line sent it), its transmit buffer.
enum Purge : uint8_t { kPurgeReceive = 1, kPurgeTransmit = 2, kPurgeBoth = 3 };

// NOTIFY-LINESTATE and NOTIFY-MODEMSTATE bits.
inline constexpr uint8_t kLineBreak = 0x10, kLineFraming = 0x08, kLineParity = 0x04,
                         kLineOverrun = 0x02;
inline constexpr uint8_t kModemCd = 0x80, kModemRi = 0x40, kModemDsr = 0x20, kModemCts = 0x10;

// Appends data bytes as they go on the wire: every 0xFF doubled; outside binary mode a CR not
// followed by LF is sent as CR NUL (RFC 854).
void AppendData(std::vector<uint8_t>& out, const uint8_t* data, size_t count, bool binary);
void AppendNegotiation(std::vector<uint8_t>& out, uint8_t verb, uint8_t option);
// IAC SB COM-PORT-OPTION command value IAC SE, with 0xFF in the value doubled.
void AppendComPort(std::vector<uint8_t>& out, uint8_t command, const std::vector<uint8_t>& value);

// Splits a Telnet stream into data, negotiations and subnegotiations. Keeps its state between
// calls, so a sequence may be cut anywhere.
class TelnetDecoder {
  public:
    struct Sink {
        virtual ~Sink() = default;
        virtual void OnData(const uint8_t* data, size_t count) = 0;
        virtual void OnNegotiation(uint8_t verb, uint8_t option) = 0;
        virtual void OnSubnegotiation(const std::vector<uint8_t>& body) = 0;  // option first
    };
    // Outside binary mode the NUL that the sender put after a CR is dropped.
    void SetDropNulAfterCr(bool on) { dropNulAfterCr_ = on; }
    void Feed(const uint8_t* bytes, size_t count, Sink& sink);

  private:
    enum class State { Data, Iac, Verb, Sb, SbIac };
    void OnIac(uint8_t b, Sink& sink);
    // A subnegotiation longer than this is not one the client knows; the rest is skipped.
    static constexpr size_t kMaxSubnegotiation = 64;
    State state_ = State::Data;
    uint8_t verb_ = 0;
    bool lastWasCr_ = false;
    bool dropNulAfterCr_ = false;
    bool sbOverflow_ = false;
    std::vector<uint8_t> sb_;
};

// What the client waits for the server to confirm, one kind per kind of control.
enum class Ack { BaudRate, DataSize, Parity, StopSize, Flow, Dtr, Rts, Count };
const char* AckName(Ack kind);

// The client's side of one connection. With telnet false it is a plain data pipe (tcp://).
class Client : private TelnetDecoder::Sink {
  public:
    explicit Client(bool telnet);

    bool Telnet() const { return telnet_; }
    // Offers the com port option and binary transfer in both directions.
    void Start();
    void Feed(const uint8_t* bytes, size_t count);
    std::vector<uint8_t>& Outgoing() { return out_; }
    std::deque<uint8_t>& Received() { return received_; }

    // Data for the line, escaped into Outgoing().
    void QueueData(const uint8_t* data, size_t count);

    enum class ComPort { Asked, Accepted, Refused };
    ComPort ComPortState() const { return comPort_; }
    // The server never answered the offer: no com port commands are sent from now on.
    void GiveUpComPort() { comPort_ = ComPort::Refused; }
    // Sends the command only when the server accepted the option (or has not answered yet, in
    // which case it may still do so); counts it as waiting for confirmation.
    void SetBaudRate(uint32_t rate);
    void SetDataSize(uint8_t bits);
    void SetParity(Parity parity);
    void SetStopSize(uint8_t bits);  // 1 or 2
    void SetControl(uint8_t control);
    void PurgeData(uint8_t which);
    // Asks for the bit rate in force (SET-BAUDRATE 0). Its answer comes after everything sent
    // before it has been read by the server: a marker in the stream.
    void QueryBaudRate();
    void SetMasks(uint8_t lineMask, uint8_t modemMask);

    // True while a command of this kind has not been answered.
    bool Waiting(Ack kind) const;
    // Counts the unanswered ones as answered (the caller gave up on them).
    void GiveUp(Ack kind);
    // The value the server last reported for a kind; nothing before its first answer.
    std::optional<uint32_t> Confirmed(Ack kind) const;

    // The last modem state the server reported (NOTIFY-MODEMSTATE), as ModemLine bits.
    std::optional<uint32_t> ModemLines() const { return modemLines_; }
    const LineErrorCounts& LineErrors() const { return lineErrors_; }
    // Bytes of data received since the start, and that count when the last bit-rate answer came.
    uint64_t ReceivedTotal() const { return receivedTotal_; }
    uint64_t ReceivedTotalAtBaudAnswer() const { return receivedAtBaudAnswer_; }
    uint64_t BaudAnswers() const { return baudAnswers_; }
    // The signature the server sent, if it sent one.
    const std::string& Signature() const { return signature_; }

  private:
    void OnData(const uint8_t* data, size_t count) override;
    void OnNegotiation(uint8_t verb, uint8_t option) override;
    void OnSubnegotiation(const std::vector<uint8_t>& body) override;
    void Send(Ack kind, uint8_t command, std::vector<uint8_t> value);
    void OnAnswer(Ack kind, uint32_t value);
    bool SendsCommands() const { return telnet_ && comPort_ != ComPort::Refused; }
    void UpdateDecoderMode();

    // RFC 1143 in brief: an option is on, off, or asked for by us.
    struct OptionState {
        bool on = false;
        bool asked = false;
    };
    static bool WantLocal(uint8_t option);
    static bool WantRemote(uint8_t option);

    bool telnet_;
    TelnetDecoder decoder_;
    std::vector<uint8_t> out_;
    std::deque<uint8_t> received_;
    std::array<OptionState, 256> local_{};   // options this side performs
    std::array<OptionState, 256> remote_{};  // options the server performs
    ComPort comPort_ = ComPort::Asked;
    std::array<uint64_t, static_cast<size_t>(Ack::Count)> sent_{}, answered_{};
    std::array<std::optional<uint32_t>, static_cast<size_t>(Ack::Count)> confirmed_{};
    std::optional<uint32_t> modemLines_;
    LineErrorCounts lineErrors_;
    uint64_t receivedTotal_ = 0, receivedAtBaudAnswer_ = 0, baudAnswers_ = 0;
    std::string signature_;
};

}  // namespace kelmor::platform::rfc2217
