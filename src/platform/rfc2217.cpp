/*
 * Turns Telnet traffic into data and back, and keeps the client's side of option negotiation and
 * of the COM-PORT-OPTION commands. Client::Feed hands server bytes to its TelnetDecoder, which
 * calls back into the Client, as its Sink, with data runs, verb/option pairs and subnegotiation
 * bodies. The Client answers and sends its own commands by appending to out_ through the Append
 * helpers. Each command counts one sent for its Ack kind and each server answer one answered, and
 * Waiting compares the two. Negotiation of the server's binary option decides whether the decoder
 * drops the NUL after a CR.
 */
#include "platform/rfc2217.h"

namespace kelmor::platform::rfc2217 {

// Example outside binary: 41 FF 0D 78 becomes 41 FF FF 0D 00 78. A CR that ends the buffer also
// gets a NUL, since no LF is seen after it.
void AppendData(std::vector<uint8_t>& out, const uint8_t* data, size_t count, bool binary) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = data[i];
        out.push_back(b);
        if (b == kIac) {
            out.push_back(kIac);
        } else if (b == '\r' && !binary && (i + 1 >= count || data[i + 1] != '\n')) {
            out.push_back(0);
        }
    }
}

void AppendNegotiation(std::vector<uint8_t>& out, uint8_t verb, uint8_t option) {
    out.insert(out.end(), {kIac, verb, option});
}

void AppendComPort(std::vector<uint8_t>& out, uint8_t command, const std::vector<uint8_t>& value) {
    out.insert(out.end(), {kIac, kSb, kOptComPort, command});
    // The value goes out in binary mode, so only 0xFF is doubled and a CR is never followed by
    // NUL.
    AppendData(out, value.data(), value.size(), true);
    out.insert(out.end(), {kIac, kSe});
}

// Handles the byte after an IAC, both in plain data and after an IAC inside a subnegotiation that
// is neither IAC nor SE.
void TelnetDecoder::OnIac(uint8_t b, Sink& sink) {
    if (b == kIac) {
        // An escaped 0xFF: data, delivered on its own.
        sink.OnData(&b, 1);
        lastWasCr_ = false;
        state_ = State::Data;
    } else if (b >= kWill && b <= kDont) {
        // WILL, WONT, DO and DONT are 251 to 254; the option byte comes next and is handled in
        // State::Verb.
        verb_ = b;
        state_ = State::Verb;
    } else if (b == kSb) {
        sb_.clear();
        sbOverflow_ = false;
        state_ = State::Sb;
    } else {
        // NOP, data mark, go ahead and the other one-byte commands carry nothing for a
        // serial line.
        state_ = State::Data;
    }
}

// Plain data is passed on in slices from runStart up to the byte that interrupts it, not one byte
// at a time. The Data case uses continue so that runStart stays put while the run grows; every
// other state moves runStart past the byte it consumed.
void TelnetDecoder::Feed(const uint8_t* bytes, size_t count, Sink& sink) {
    size_t runStart = 0;
    auto flushRun = [&](size_t end) {
        if (end > runStart) sink.OnData(bytes + runStart, end - runStart);
    };
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        switch (state_) {
            case State::Data:
                if (b == kIac) {
                    flushRun(i);
                    state_ = State::Iac;
                } else if (b == 0 && lastWasCr_ && dropNulAfterCr_) {
                    // Example: "A\r\0B" gives OnData("A\r") and then, at the end, OnData("B").
                    // lastWasCr_ lives across calls, so a CR that ends one Feed and a NUL that
                    // starts the next are handled the same way.
                    flushRun(i);
                    runStart = i + 1;
                    lastWasCr_ = false;
                } else {
                    lastWasCr_ = b == '\r';
                }
                continue;
            case State::Iac:
                OnIac(b, sink);
                break;
            case State::Verb:
                sink.OnNegotiation(verb_, b);
                state_ = State::Data;
                break;
            case State::Sb:
                if (b == kIac) {
                    state_ = State::SbIac;
                } else if (sb_.size() < kMaxSubnegotiation) {
                    sb_.push_back(b);
                } else {
                    // The bytes are still read up to IAC SE, so the stream stays in step, but the
                    // body is thrown away.
                    sbOverflow_ = true;
                }
                break;
            case State::SbIac:
                if (b == kIac) {
                    if (sb_.size() < kMaxSubnegotiation)
                        sb_.push_back(kIac);
                    else
                        sbOverflow_ = true;
                    state_ = State::Sb;
                } else if (b == kSe) {
                    // An empty body carries no option byte, so nothing is passed on.
                    if (!sbOverflow_ && !sb_.empty()) sink.OnSubnegotiation(sb_);
                    sb_.clear();
                    state_ = State::Data;
                } else {
                    // IAC followed by anything else ends a broken subnegotiation (RFC 855
                    // leaves it open); read on as if it were a command of its own.
                    sb_.clear();
                    OnIac(b, sink);
                }
                break;
        }
        runStart = i + 1;
    }
    // Only State::Data can leave an open run; in the other states each byte has already been used.
    if (state_ == State::Data) flushRun(count);
}

const char* AckName(Ack kind) {
    switch (kind) {
        case Ack::BaudRate:
            return "the bit rate";
        case Ack::DataSize:
            return "the data bits";
        case Ack::Parity:
            return "the parity";
        case Ack::StopSize:
            return "the stop bits";
        case Ack::Flow:
            return "the flow control";
        case Ack::Dtr:
            return "DTR";
        case Ack::Rts:
            return "RTS";
        case Ack::Count:
            break;
    }
    return "";
}

Client::Client(bool telnet) : telnet_(telnet) {
    // With no Telnet, SendsCommands stays false, so every COM port command is dropped.
    if (!telnet_) comPort_ = ComPort::Refused;
}

bool Client::WantLocal(uint8_t option) {
    return option == kOptBinary || option == kOptSga || option == kOptComPort;
}

bool Client::WantRemote(uint8_t option) { return option == kOptBinary || option == kOptSga; }

// The asked flags mark our own requests, so the server's agreeing reply is taken as an answer
// rather than as a new request to echo back.
void Client::Start() {
    if (!telnet_) return;
    for (uint8_t option : {kOptComPort, kOptBinary, kOptSga}) {
        local_[option].asked = true;
        AppendNegotiation(out_, kWill, option);
    }
    for (uint8_t option : {kOptBinary, kOptSga}) {
        remote_[option].asked = true;
        AppendNegotiation(out_, kDo, option);
    }
}

// The server sends CR NUL only while it is not in binary mode.
void Client::UpdateDecoderMode() { decoder_.SetDropNulAfterCr(!remote_[kOptBinary].on); }

void Client::Feed(const uint8_t* bytes, size_t count) {
    if (!telnet_) {
        received_.insert(received_.end(), bytes, bytes + count);
        receivedTotal_ += count;
        return;
    }
    decoder_.Feed(bytes, count, *this);
}

void Client::QueueData(const uint8_t* data, size_t count) {
    if (!telnet_) {
        out_.insert(out_.end(), data, data + count);
        return;
    }
    AppendData(out_, data, count, local_[kOptBinary].on);
}

void Client::OnData(const uint8_t* data, size_t count) {
    received_.insert(received_.end(), data, data + count);
    receivedTotal_ += count;
}

void Client::OnNegotiation(uint8_t verb, uint8_t option) {
    switch (verb) {
        case kWill: {
            OptionState& s = remote_[option];
            if (!WantRemote(option)) {
                // Refused; an option that was never on needs no second refusal.
                if (!s.on) AppendNegotiation(out_, kDont, option);
                s = {};
                break;
            }
            // A reply is sent only when the state changes and we did not ask ourselves. Answering
            // an agreement again would start an endless exchange.
            if (!s.on && !s.asked) AppendNegotiation(out_, kDo, option);
            s.on = true;
            s.asked = false;
            break;
        }
        case kWont: {
            OptionState& s = remote_[option];
            // A WONT for an option that is already off needs no DONT.
            if (s.on) AppendNegotiation(out_, kDont, option);
            s = {};
            break;
        }
        case kDo: {
            OptionState& s = local_[option];
            if (!WantLocal(option)) {
                if (!s.on) AppendNegotiation(out_, kWont, option);
                s = {};
                break;
            }
            if (!s.on && !s.asked) AppendNegotiation(out_, kWill, option);
            s.on = true;
            s.asked = false;
            if (option == kOptComPort) comPort_ = ComPort::Accepted;
            break;
        }
        case kDont: {
            OptionState& s = local_[option];
            if (s.on) AppendNegotiation(out_, kWont, option);
            s = {};
            if (option == kOptComPort) comPort_ = ComPort::Refused;
            break;
        }
        default:
            break;
    }
    // Runs after every verb, since any of them may have switched the server's binary option.
    UpdateDecoderMode();
}

namespace {
// Reads n bytes big-endian and stops at the end of the body. Example: 00 00 25 80 gives 9600.
uint32_t BigEndian(const std::vector<uint8_t>& body, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n && at + i < body.size(); ++i) v = (v << 8) | body[at + i];
    return v;
}
}  // namespace

void Client::OnSubnegotiation(const std::vector<uint8_t>& body) {
    // body[0] is the option and body[1] is the server's command, which is the client's command
    // plus kServerOffset.
    if (body.size() < 2 || body[0] != kOptComPort) return;
    const uint8_t command = body[1];
    const bool hasValue = body.size() >= 3;
    const uint8_t value = hasValue ? body[2] : 0;
    switch (command) {
        case kServerOffset + kSignature:
            signature_.assign(body.begin() + 2, body.end());
            break;
        case kServerOffset + kSetBaudRate:
            // Option, command and four rate bytes make six. Keeping the data count at this answer
            // lets a caller tell which data arrived before the QueryBaudRate marker.
            if (body.size() >= 6) {
                OnAnswer(Ack::BaudRate, BigEndian(body, 2, 4));
                ++baudAnswers_;
                receivedAtBaudAnswer_ = receivedTotal_;
            }
            break;
        case kServerOffset + kSetDataSize:
            if (hasValue) OnAnswer(Ack::DataSize, value);
            break;
        case kServerOffset + kSetParity:
            if (hasValue) OnAnswer(Ack::Parity, value);
            break;
        case kServerOffset + kSetStopSize:
            if (hasValue) OnAnswer(Ack::StopSize, value);
            break;
        case kServerOffset + kSetControl:
            if (!hasValue) break;
            // The answer is sorted by value range; other control values only read a state and are
            // ignored.
            if (value >= kFlowNone && value <= kFlowHardware)
                OnAnswer(Ack::Flow, value);
            else if (value == kDtrOn || value == kDtrOff)
                OnAnswer(Ack::Dtr, value);
            else if (value == kRtsOn || value == kRtsOff)
                OnAnswer(Ack::Rts, value);
            break;
        case kServerOffset + kNotifyLineState:
            if (hasValue) {
                if (value & kLineParity) ++lineErrors_.parity;
                if (value & kLineFraming) ++lineErrors_.framing;
                if (value & kLineOverrun) ++lineErrors_.overrun;
                if (value & kLineBreak) ++lineErrors_.brk;
            }
            break;
        case kServerOffset + kNotifyModemState:
            if (hasValue) {
                uint32_t lines = 0;
                if (value & kModemCts) lines |= kLineCts;
                if (value & kModemDsr) lines |= kLineDsr;
                if (value & kModemRi) lines |= kLineRi;
                if (value & kModemCd) lines |= kLineCd;
                // Each report replaces the lines; bits are mapped from the RFC layout to
                // ModemLine.
                modemLines_ = lines;
            }
            break;
        default:
            break;  // purge, masks, flow suspend: nothing to keep
    }
}

void Client::OnAnswer(Ack kind, uint32_t value) {
    const auto k = static_cast<size_t>(kind);
    // Answered is capped at sent, so a report the server makes on its own updates confirmed_
    // without making a later command look answered. Example: sent 1 and answered 1 stay at 1 after
    // an extra answer.
    if (answered_[k] < sent_[k]) ++answered_[k];
    confirmed_[k] = value;
}

void Client::Send(Ack kind, uint8_t command, std::vector<uint8_t> value) {
    if (!SendsCommands()) return;
    AppendComPort(out_, command, value);
    ++sent_[static_cast<size_t>(kind)];
}

void Client::SetBaudRate(uint32_t rate) {
    Send(Ack::BaudRate, kSetBaudRate,
         {static_cast<uint8_t>(rate >> 24), static_cast<uint8_t>(rate >> 16),
          static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate)});
}

void Client::QueryBaudRate() { SetBaudRate(0); }

void Client::SetDataSize(uint8_t bits) { Send(Ack::DataSize, kSetDataSize, {bits}); }

void Client::SetParity(Parity parity) {
    // Indexed by the Parity enum order; the RFC numbers those settings 1 to 5.
    static constexpr uint8_t kValues[] = {1, 2, 3, 4, 5};  // none, odd, even, mark, space
    Send(Ack::Parity, kSetParity, {kValues[static_cast<int>(parity)]});
}

void Client::SetStopSize(uint8_t bits) { Send(Ack::StopSize, kSetStopSize, {bits}); }

void Client::SetControl(uint8_t control) {
    // Any control value other than DTR or RTS is counted as flow control.
    Ack kind = Ack::Flow;
    if (control == kDtrOn || control == kDtrOff) kind = Ack::Dtr;
    if (control == kRtsOn || control == kRtsOff) kind = Ack::Rts;
    Send(kind, kSetControl, {control});
}

void Client::PurgeData(uint8_t which) {
    // Purges and masks get no answer to wait for, so they are not counted.
    if (SendsCommands()) AppendComPort(out_, kPurgeData, {which});
}

void Client::SetMasks(uint8_t lineMask, uint8_t modemMask) {
    if (!SendsCommands()) return;
    AppendComPort(out_, kSetLineStateMask, {lineMask});
    AppendComPort(out_, kSetModemStateMask, {modemMask});
}

bool Client::Waiting(Ack kind) const {
    const auto k = static_cast<size_t>(kind);
    return answered_[k] < sent_[k];
}

void Client::GiveUp(Ack kind) {
    const auto k = static_cast<size_t>(kind);
    // A late answer still updates confirmed_, but the cap in OnAnswer keeps the count from running
    // ahead of sent.
    answered_[k] = sent_[k];
}

std::optional<uint32_t> Client::Confirmed(Ack kind) const {
    return confirmed_[static_cast<size_t>(kind)];
}

}  // namespace kelmor::platform::rfc2217
