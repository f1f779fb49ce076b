/*
 * Tests TCommPort against a real pseudo-terminal pair and against a scripted fake device whose
 * line state a test can set and inspect. The PtyPort and FakePort fixtures build a port with a
 * recording prompter, a 5 ms tick and background mode on by default. A test sets callbacks and
 * settings, opens with SetOpen(true), then feeds or reads bytes and waits for tulleet_merkit,
 * lahteneet_merkit, tapahtumat or laite_poistui to fire. Fake line state is read and changed only
 * through With. The closing group runs each event test against three kinds of fake device:
 * unwatched, watched by queries, and watched through a descriptor.
 */
#include "serial/commport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <string>
#include <thread>

#include "eventwait.h"
#include "fakeprompter.h"
#include "fakeserialdevice.h"
#include "ptypair.h"

namespace kelmor::serial {
namespace {

using kelmor::testing::FakeFactory;
using kelmor::testing::FakeLine;
using kelmor::testing::FakePrompter;
using kelmor::testing::Settle;
using kelmor::testing::WaitFor;
using kelmor::testing::PtyPair;

// Runs the event loop until done() or the time is up.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Builds n bytes that do not repeat every 256: i*7 alone would, since 256*7 is a multiple of 256,
// so i/251 shifts each later block. For example i=1 gives 7, i=37 gives 259&0xFF=3, and i=251
// gives (1757+1)&0xFF=222. A lost, doubled or reordered chunk therefore shows up in the
// comparison.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return v;
}

// A background-mode port on a pty with a short tick.
struct PtyPort {
    // Declared before the port, so the pty and prompter are built first and destroyed last, after
    // the port that uses them.
    PtyPair pty;
    FakePrompter prompter;
    TCommPort port;
    explicit PtyPort(bool background = true) {
        port.SetDevicePath(pty.SlavePath());
        port.SetPrompter(&prompter);
        port.Setvaliaika(5);
        port.Settaustaajo(background);
    }
};

// A background-mode port on the fake device.
struct FakePort {
    // Shared with the factory the port opens through, so the test and the port both reach the same
    // fake line.
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
    FakePrompter prompter;
    TCommPort port;
    FakePort() {
        port.SetDeviceFactory(FakeFactory(line));
        port.SetDevicePath("fake");
        port.SetPrompter(&prompter);
        port.Setvaliaika(5);
        port.Settaustaajo(true);
    }
};

// Defaults of a fresh, never-opened port; the fixtures override valiaika (200 here) with 5 and may
// switch taustaajo on.
TEST(CommPortTest, InitialValues) {
    TCommPort port;
    EXPECT_EQ(port.Portin_nro(), COM2);
    EXPECT_EQ(port.Baudrate(), br__9600);
    EXPECT_EQ(port.Databits(), db_8_Eight);
    EXPECT_EQ(port.pariteetti(), _pbNone);
    EXPECT_EQ(port.Stopbits(), sbOne);
    EXPECT_EQ(port.RX_puskurin_koko(), 512);
    EXPECT_EQ(port.TX_puskurin_koko(), 512);
    EXPECT_EQ(port.RX_notify(), 1);
    EXPECT_EQ(port.TX_notify(), 1);
    EXPECT_EQ(port.Kattely(), fcNone);
    EXPECT_EQ(port.xon_char(), 17);
    EXPECT_EQ(port.xoff_char(), 19);
    EXPECT_EQ(port.DTRmode(), dtrDISABLE);
    EXPECT_EQ(port.RTSmode(), rtsDISABLE);
    EXPECT_FALSE(port.DTRline());
    EXPECT_FALSE(port.RTSline());
    EXPECT_TRUE(port.Eventit().Empty());
    EXPECT_EQ(port.valiaika(), 200);
    EXPECT_FALSE(port.taustaajo());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.ReceivedCount(), 0);
    EXPECT_TRUE(port.TakeReceived().empty());
}

TEST(CommPortTest, EnumerationsMapToRatesAndMaskBits) {
    const int rates[] = {300,   600,   1200,  2400,   4800,   9600,
                         19200, 38400, 57600, 115200, 128000, 256000};
    // Each enumerator from 0 to br256000 must map to its rate and back again.
    for (int i = 0; i <= br256000; ++i) {
        EXPECT_EQ(BaudRateValue(static_cast<TBaudRate>(i)), rates[i]) << i;
        EXPECT_EQ(BaudRateOf(rates[i]), i) << rates[i];  // 600 included
    }
    // Rates outside the table, including zero, fall back to br__9600.
    EXPECT_EQ(BaudRateOf(12345), br__9600);
    EXPECT_EQ(BaudRateOf(0), br__9600);
    const std::pair<char, TParityBits> parities[] = {
        {'N', _pbNone}, {'O', pbOdd}, {'E', pbEven}, {'M', pbMark}, {'S', pbSpace}, {'x', _pbNone}};
    for (auto [letter, parity] : parities) EXPECT_EQ(ParityOf(letter), parity) << letter;
    // Index 5 has no mask bit, and the last enumerator, ceRlsds, maps to 0x20 rather than
    // following the doubling.
    const uint32_t bits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0, 0x40, 0x80, 0x100, 0x20};
    for (int i = 0; i <= ceRlsds; ++i)
        EXPECT_EQ(EventMaskBit(static_cast<TCommEvents>(i)), bits[i]) << i;
    EXPECT_EQ(EventMask({cdRlsd}), 0u);
    // ceRlsds gives 0x20, so ceCts and ceErr must supply the remaining 0x08 and 0x80, ORed into
    // 0xA8.
    EXPECT_EQ(EventMask({ceCts, ceRlsds, ceErr}), 0xA8u);
}

// The notify level is clamped to its buffer size when set. Shrinking the RX buffer pulls RX_notify
// down with it, but shrinking the TX buffer leaves TX_notify alone. Case one: buffer 2048,
// SetRX_notify(4096) stores 2048, and resizing to 2048 keeps it at 2048.
TEST(CommPortTest, NotifyClamping) {
    struct Case {
        const char* what;
        int rxSize, rxNotify, newRxSize;
        int txSize, txNotify, newTxSize;
        int wantRxNotify, wantTxNotify;
    };
    const Case cases[] = {
        {"RX_notify above the buffer is cut to it", 2048, 4096, 2048, 512, 1, 512, 2048, 1},
        {"lowering the RX buffer lowers RX_notify", 2048, 2048, 256, 512, 1, 512, 256, 1},
        {"raising the RX buffer leaves RX_notify", 256, 256, 2048, 512, 1, 512, 256, 1},
        {"TX_notify above the buffer is cut to it", 512, 1, 512, 512, 4096, 512, 1, 512},
        {"lowering the TX buffer leaves TX_notify", 512, 1, 512, 1024, 1024, 256, 1, 1024},
    };
    // A new port per case, so the sizes and notify levels a case does not touch stay at their 512
    // and 1 defaults.
    for (const Case& c : cases) {
        TCommPort port;
        port.SetRX_puskurin_koko(c.rxSize);
        port.SetRX_notify(c.rxNotify);
        port.SetRX_puskurin_koko(c.newRxSize);
        port.SetTX_puskurin_koko(c.txSize);
        port.SetTX_notify(c.txNotify);
        port.SetTX_puskurin_koko(c.newTxSize);
        EXPECT_EQ(port.RX_notify(), c.wantRxNotify) << c.what;
        EXPECT_EQ(port.TX_notify(), c.wantTxNotify) << c.what;
    }
}

TEST(CommPortTest, BackgroundModeDeliversEveryByteInOrderInTheEventLoopThread) {
    PtyPort p;
    ASSERT_TRUE(p.pty.Ok());
    // The TX buffer is 1024 so that every chunk queueNext hands over fits in one QueueWrite.
    p.port.SetRX_puskurin_koko(2048);
    p.port.SetRX_notify(2048);
    p.port.SetTX_puskurin_koko(1024);
    std::vector<uint8_t> received;
    int wrongThread = 0, sentEvents = 0;
    // The handlers compare against this thread, and the test expects every callback to run here.
    const auto self = std::this_thread::get_id();
    p.port.tulleet_merkit = [&](TCommPort* sender) {
        if (std::this_thread::get_id() != self) ++wrongThread;
        auto bytes = sender->TakeReceived();
        EXPECT_EQ(static_cast<int>(bytes.size()), sender->ReceivedCount());
        received.insert(received.end(), bytes.begin(), bytes.end());
    };
    const std::vector<uint8_t> outgoing = Pattern(5000);
    size_t queued = 0;
    // Queues up to 1024 bytes past what is already queued. Once all 5000 are queued, later calls
    // do nothing.
    auto queueNext = [&] {
        size_t n = std::min<size_t>(1024, outgoing.size() - queued);
        if (n == 0) return;
        ASSERT_TRUE(p.port.QueueWrite(outgoing.data() + queued, static_cast<int>(n)));
        queued += n;
    };
    p.port.lahteneet_merkit = [&](TCommPort*) {
        if (std::this_thread::get_id() != self) ++wrongThread;
        ++sentEvents;
        queueNext();
    };
    p.port.SetOpen(true);
    ASSERT_TRUE(p.port.IsOpen()) << ::testing::PrintToString(p.prompter.Texts());
    // Only the first chunk is queued here; each sent event queues the next, so the writes chain
    // one after another.
    queueNext();

    const std::vector<uint8_t> incoming = Pattern(6000);
    // The peer writes 6000 bytes on its own thread because a pty write can block until the port
    // reads, while this thread must keep waiting and reading.
    std::thread peer([&] { p.pty.Write(incoming); });
    std::vector<uint8_t> peerGot;
    ASSERT_TRUE(WaitFor([&] {
        // A timeout of 0 polls without blocking, asking only for the bytes still missing.
        auto chunk = p.pty.Read(outgoing.size() - peerGot.size(), 0);
        peerGot.insert(peerGot.end(), chunk.begin(), chunk.end());
        return received.size() >= incoming.size() && peerGot.size() >= outgoing.size();
    }));
    peer.join();
    EXPECT_EQ(received, incoming);
    EXPECT_EQ(peerGot, outgoing);
    // 5000 bytes in 1024-byte chunks is four full chunks plus 904, so five sent events. The fifth
    // handler's queueNext finds nothing left.
    EXPECT_EQ(sentEvents, 5);
    EXPECT_EQ(wrongThread, 0);
    p.port.SetOpen(false);
    EXPECT_FALSE(p.port.IsOpen());
    EXPECT_EQ(p.prompter.Count(), 0u);
}

// In direct mode the caller reads and writes itself, so no callback may fire.
TEST(CommPortTest, DirectModeDeliversEveryByteInOrderWithoutEvents) {
    PtyPort p(false);
    ASSERT_TRUE(p.pty.Ok());
    // RX_notify caps each DirectRead, which the loop below checks with ASSERT_LE.
    p.port.SetRX_notify(512);
    int events = 0;
    // One counting handler is assigned to all three callbacks.
    p.port.tulleet_merkit = p.port.lahteneet_merkit =
        p.port.tapahtumat = [&](TCommPort*) { ++events; };
    p.port.SetOpen(true);
    ASSERT_TRUE(p.port.IsOpen());

    const std::vector<uint8_t> outgoing = Pattern(20000);
    std::vector<uint8_t> peerGot;
    // Reads concurrently with a 3 s timeout, since 20000 bytes can fill the pty and block the
    // writer until they are drained.
    std::thread peer([&] { peerGot = p.pty.Read(outgoing.size(), 3000); });
    // From a worker thread, as the flashing engines and the TX test do.
    int written = 0;
    std::thread writer([&] { written = p.port.DirectWrite(outgoing.data(), 20000); });
    writer.join();
    peer.join();
    EXPECT_EQ(written, 20000);
    EXPECT_EQ(peerGot, outgoing);

    const std::vector<uint8_t> incoming = Pattern(3000);
    ASSERT_TRUE(p.pty.Write(incoming));
    std::vector<uint8_t> got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Waits up to 50 ms for input, then takes whatever is there, until all 3000 bytes arrive or 3
    // s pass.
    while (got.size() < incoming.size() && std::chrono::steady_clock::now() < end) {
        p.port.DirectWaitReadable(50);
        int count = -1;
        auto chunk = p.port.DirectRead(count);
        ASSERT_EQ(static_cast<int>(chunk.size()), count);
        ASSERT_LE(count, 512);
        got.insert(got.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(got, incoming);
    // Leaves time for any stray posted callback to run before events is checked.
    Settle(30);
    EXPECT_EQ(events, 0);

    p.port.SetOpen(false);
    // A value that DirectRead would overwrite if it filled in a count, so an unchanged 77 shows a
    // closed port leaves it untouched.
    int count = 77;
    EXPECT_TRUE(p.port.DirectRead(count).empty());
    EXPECT_EQ(count, 77);  // left alone when closed
    // Writing on a closed port sends nothing and reports 0.
    EXPECT_EQ(p.port.DirectWrite(outgoing.data(), 10), 0);
}

// When a read and a write are both waiting for the same poll and the write finishes at once, the
// sent callback runs before the received one.
TEST(CommPortTest, WriteThatCompletesAtOnceIsReportedBeforeTheBytesOfTheSamePoll) {
    FakePort f;
    std::vector<std::string> order;
    f.port.tulleet_merkit = [&](TCommPort*) { order.push_back("received"); };
    f.port.lahteneet_merkit = [&](TCommPort*) { order.push_back("sent"); };
    f.port.SetRX_notify(8);  // one step takes all three bytes, however slowly the loop runs
    f.port.SetOpen(true);
    ASSERT_TRUE(f.port.IsOpen());
    // Nothing runs between these two lines: both wait for the same poll.
    f.line->Feed("abc");
    ASSERT_TRUE(f.port.QueueWrite(Bytes("xyz")));
    ASSERT_TRUE(WaitFor([&] { return order.size() >= 2; }));
    // The sent event comes first although the bytes were fed first.
    EXPECT_EQ(order, (std::vector<std::string>{"sent", "received"}));
    f.line->With([](FakeLine& l) { EXPECT_EQ(l.written, Bytes("xyz")); });
}

// While the fake still holds output, a poll must neither report the write nor read input. Both
// wait until the queue drains.
TEST(CommPortTest, PollDuringWriteInFlightReadsNothingUntilTheWriteDrains) {
    FakePort f;
    std::vector<std::string> order;
    f.port.tulleet_merkit = [&](TCommPort* s) {
        auto b = s->TakeReceived();
        order.push_back("received " + std::string(b.begin(), b.end()));
    };
    f.port.lahteneet_merkit = [&](TCommPort*) { order.push_back("sent"); };
    f.port.SetRX_notify(64);
    f.port.SetOpen(true);
    // A nonzero outputQueue keeps the first write from completing.
    f.line->With([](FakeLine& l) { l.outputQueue = 40; });  // the driver still holds bytes
    ASSERT_TRUE(f.port.QueueWrite(Bytes("frame")));
    Settle(30);
    EXPECT_TRUE(order.empty());
    f.line->Feed("reply");
    Settle(30);
    EXPECT_TRUE(order.empty()) << "a poll during the write must not read";
    // Bytes queued while in flight go out with the next write step.
    ASSERT_TRUE(f.port.QueueWrite(Bytes("+more")));
    // Draining the queue lets the first write complete, and the poll that follows also sends
    // "+more" and reads "reply".
    f.line->With([](FakeLine& l) { l.outputQueue = 0; });
    ASSERT_TRUE(WaitFor([&] { return order.size() >= 3; }));
    EXPECT_EQ(order[0], "sent");
    EXPECT_EQ(order[1], "sent");  // "+more", at once, inside the poll that reads the reply
    EXPECT_EQ(order[2], "received reply");
    // Both frames reach the line once each, in queue order.
    f.line->With([](FakeLine& l) { EXPECT_EQ(l.written, Bytes("frame+more")); });
}

// A frame queued from a callback while an earlier write is still being handed over must be written
// exactly once, after the first.
TEST(CommPortTest, BytesQueuedWhileAWriteIsInFlightAreSentOnce) {
    FakePort f;
    int sent = 0;
    f.port.lahteneet_merkit = [&](TCommPort*) { ++sent; };
    f.port.tulleet_merkit = [&](TCommPort* s) {
        // The first write is with the poll thread now. The owner queues its next frame and
        // takes its time, as an exchange answering a reply does.
        EXPECT_TRUE(s->QueueWrite(Bytes("BBBB")));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    };
    f.port.SetOpen(true);
    ASSERT_TRUE(f.port.IsOpen());
    // The first write keeps its caller 30 ms and takes nothing, so the poll thread ticks (and
    // posts a poll) before the write is handed over; the thread then finishes it at once.
    f.line->With([](FakeLine& l) {
        l.stallWrites = 1;
        l.stallMs = 30;
    });
    f.line->Feed("r");
    ASSERT_TRUE(f.port.QueueWrite(Bytes("AAAA")));
    ASSERT_TRUE(WaitFor([&] { return sent >= 2; }));
    // Extra time for any second copy of BBBB or a third sent event to appear before the counts are
    // checked.
    Settle(50);
    f.line->With([](FakeLine& l) {
        EXPECT_EQ(std::string(l.written.begin(), l.written.end()), "AAAABBBB");
    });
    EXPECT_EQ(sent, 2);
}

// ReceivedCount and TakeReceived keep the last delivery's bytes through polls that read nothing.
// The callback fires only for the poll that brought them.
TEST(CommPortTest, TakeReceivedAfterAnEmptyPollReturnsTheLastBytes) {
    PtyPort p;
    int fired = 0;
    p.port.tulleet_merkit = [&](TCommPort*) { ++fired; };
    p.port.SetRX_notify(64);
    p.port.SetOpen(true);
    ASSERT_TRUE(p.port.IsOpen());
    ASSERT_TRUE(p.pty.Write(std::string("hello")));
    ASSERT_TRUE(WaitFor([&] { return p.port.ReceivedCount() == 5; }));
    Settle(50);  // several polls that read nothing
    EXPECT_EQ(p.port.ReceivedCount(), 5);
    EXPECT_EQ(p.port.TakeReceived(), Bytes("hello"));
    // TakeReceived does not clear the bytes, so a second call returns the same five.
    EXPECT_EQ(p.port.TakeReceived(), Bytes("hello"));  // a copy each time
    EXPECT_EQ(fired, 1);
}

// QueueWrite before open is refused, and the bytes are not kept to be sent once the port opens.
TEST(CommPortTest, QueueWriteOnAClosedPortSendsNothing) {
    PtyPort p;
    EXPECT_FALSE(p.port.QueueWrite(Bytes("lost")));
    p.port.SetOpen(true);
    ASSERT_TRUE(p.port.IsOpen());
    Settle(40);
    EXPECT_TRUE(p.pty.ReadAll(30).empty());
}

// A write is accepted only if the bytes still pending plus the new ones fit in the TX buffer. Here
// 5 pending plus 4 is 9 > 8 and is refused whole; 5 plus 3 is 8 and fits.
TEST(CommPortTest, QueueWriteBeyondTheBufferQueuesNothing) {
    FakePort f;
    f.port.SetTX_puskurin_koko(8);
    // A nonzero output queue keeps the first five bytes pending while the later writes are tried.
    f.line->With([](FakeLine& l) { l.outputQueue = 1; });  // keep the first write in flight
    f.port.SetOpen(true);
    ASSERT_TRUE(f.port.QueueWrite(Bytes("12345")));
    EXPECT_FALSE(f.port.QueueWrite(Bytes("6789")));  // 9 > 8: the frame is not cut
    ASSERT_TRUE(f.port.QueueWrite(Bytes("678")));
}

// Closing a closed port and opening an open one change nothing. The device object is kept and
// nothing is prompted.
TEST(CommPortTest, OpenAndCloseTwiceChangeNothing) {
    PtyPort p;
    p.port.SetOpen(false);
    p.port.SetOpen(true);
    auto* device = p.port.Device();
    ASSERT_NE(device, nullptr);
    p.port.SetOpen(true);
    EXPECT_EQ(p.port.Device(), device);
    p.port.SetOpen(false);
    p.port.SetOpen(false);
    EXPECT_FALSE(p.port.IsOpen());
    EXPECT_EQ(p.prompter.Count(), 0u);
}

// Sets the KELMOR_COM<n> variable to a path for as long as the object lives, overwriting any
// earlier value, and removes it when destroyed. The tests use it to point port number n at a
// chosen device.
class ComEnv {
  public:
    ComEnv(int n, const std::string& path) : name_("KELMOR_COM" + std::to_string(n)) {
        setenv(name_.c_str(), path.c_str(), 1);
    }
    ~ComEnv() { unsetenv(name_.c_str()); }

  private:
    std::string name_;
};

// A device that cannot be opened gives one Information prompt and leaves the port closed with no
// device.
TEST(CommPortTest, MissingDeviceIsReportedAndThePortStaysClosed) {
    ComEnv env(3, "/nonexistent/kelmor-tty");
    FakePrompter prompter;
    TCommPort port;
    port.SetPrompter(&prompter);
    // COM3 makes the port look up KELMOR_COM3, which ComEnv set above.
    port.SetPortin_nro(COM3);
    port.SetOpen(true);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Device(), nullptr);
    auto prompts = prompter.Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    // The port's own text, then the device and why.
    EXPECT_EQ(prompts[0].text,
              "Port COM3 doesn't exist or is already in use\n\n"
              "/nonexistent/kelmor-tty: no such device.");
    EXPECT_EQ(prompts[0].caption, "Error opening port");
    EXPECT_EQ(prompts[0].icon, platform::Icon::Information);
}

// A second port cannot open a device the first holds. The prompt names this program as the holder,
// and the device can be opened again once it is released.
TEST(CommPortTest, SecondOpenOfTheSameDeviceFails) {
    PtyPort first;
    ASSERT_TRUE(first.pty.Ok());
    first.port.SetOpen(true);
    ASSERT_TRUE(first.port.IsOpen());
    FakePrompter prompter;
    TCommPort second;
    second.SetPrompter(&prompter);
    second.SetDevicePath(first.pty.SlavePath());
    second.SetOpen(true);
    EXPECT_FALSE(second.IsOpen());
    // Busy, and by whom: here this very program.
    EXPECT_EQ(prompter.Texts(),
              std::vector<std::string>{"Port COM2 doesn't exist or is already in use\n\n" +
                                       first.pty.SlavePath() + " is in use by this program."});
    // Once the first lets go, the device can be taken again.
    first.port.SetOpen(false);
    second.SetOpen(true);
    EXPECT_TRUE(second.IsOpen());
}

// Port value n-1 is COMn and reads KELMOR_COMn for n from 10 to 16. Without the variable, COM16
// falls back to /dev/ttyS15.
TEST(CommPortTest, HighPortNumbersMapLikeTheOthers) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    // Each iteration builds a new port, prompter and variable, and the previous port is destroyed
    // before the next one opens the same pty.
    for (int n = 10; n <= 16; ++n) {
        ComEnv env(n, pty.SlavePath());
        FakePrompter prompter;
        TCommPort port;
        port.SetPrompter(&prompter);
        port.SetPortin_nro(static_cast<TPortnro>(n - 1));
        EXPECT_EQ(port.DevicePath(), pty.SlavePath()) << n;
        port.SetOpen(true);
        EXPECT_TRUE(port.IsOpen()) << n;
        EXPECT_EQ(prompter.Count(), 0u) << n;
    }
    FakePrompter prompter;
    TCommPort port;
    port.SetPrompter(&prompter);
    port.SetPortin_nro(COM16);
    EXPECT_EQ(port.DevicePath(), "/dev/ttyS15");
}

// Closing the master side hangs up the slave. The port reports the loss once, is already closed
// inside the callback, drops its device, and delivers no bytes.
TEST(CommPortTest, HangUpIsReportedOnceAndPollingStops) {
    PtyPort p;
    int lost = 0, received = 0;
    p.port.laite_poistui = [&](TCommPort* s) {
        ++lost;
        EXPECT_FALSE(s->IsOpen());
    };
    p.port.tulleet_merkit = [&](TCommPort*) { ++received; };
    p.port.SetOpen(true);
    ASSERT_TRUE(p.port.IsOpen());
    p.pty.CloseMaster();
    ASSERT_TRUE(WaitFor([&] { return lost > 0; }));
    Settle(40);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(p.port.IsOpen());
    EXPECT_EQ(p.port.Device(), nullptr);
    EXPECT_TRUE(p.port.HungUp());
    EXPECT_EQ(received, 0);
    EXPECT_EQ(p.prompter.Count(), 0u);
    // Closing a port that has already closed itself after the loss must not crash or prompt.
    p.port.SetOpen(false);  // the owner's close after the loss is harmless
}

// Counts the calls queued to an object: each one wakes the thread that owns it.
class QueuedCalls : public QObject {
  public:
    // Installs itself as an event filter on the target and counts QEvent::MetaCall events, the
    // queued calls that wake the target's thread. Returning false lets every event through
    // unchanged.
    explicit QueuedCalls(QObject* target) { target->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MetaCall) ++count;
        return false;
    }
    int count = 0;
};

// An open port with nothing arriving and nothing to send leaves its owner's thread asleep, and
// still answers at once when bytes come or are queued.
TEST(CommPortTest, AnIdlePortLeavesItsOwnersThreadAsleep) {
    // With nothing to read or write, the port must queue no calls to its owner's thread, yet it
    // must still deliver input and send output promptly when they come.
    PtyPort p;
    p.port.SetRX_notify(64);
    std::vector<uint8_t> received;
    p.port.tulleet_merkit = [&](TCommPort* s) {
        auto bytes = s->TakeReceived();
        received.insert(received.end(), bytes.begin(), bytes.end());
    };
    p.port.SetOpen(true);
    ASSERT_TRUE(p.port.IsOpen());
    QueuedCalls calls(&p.port);
    // 150 ms at the 5 ms tick set by PtyPort is 30 ticks.
    Settle(150);  // 30 ticks
    EXPECT_EQ(calls.count, 0);

    p.pty.Write(Bytes("after a quiet spell"));
    // "after a quiet spell" is 19 bytes long.
    ASSERT_TRUE(WaitFor([&] { return received.size() >= 19; }));
    EXPECT_EQ(received, Bytes("after a quiet spell"));
    ASSERT_TRUE(p.port.QueueWrite(Bytes("reply")));
    std::vector<uint8_t> peerGot;
    ASSERT_TRUE(WaitFor([&] {
        auto chunk = p.pty.Read(5 - peerGot.size(), 0);
        peerGot.insert(peerGot.end(), chunk.begin(), chunk.end());
        return peerGot.size() >= 5;
    }));
    EXPECT_EQ(peerGot, Bytes("reply"));

    // Quiet again: the steps stop once the bytes are handled.
    Settle(30);
    // After a 30 ms settle for the last reply to be handled, the count is reset so only calls from
    // the quiet spell are counted.
    calls.count = 0;
    Settle(150);
    EXPECT_EQ(calls.count, 0);
    EXPECT_EQ(p.prompter.Count(), 0u);
}

// A setting the device refuses during open closes the port again and gives this prompt.
TEST(CommPortTest, RefusedConfigurationAtOpenClosesThePort) {
    FakePort f;
    f.port.SetDatabits(db_4_Four);
    f.port.SetOpen(true);
    EXPECT_FALSE(f.port.IsOpen());
    EXPECT_EQ(f.prompter.Texts(),
              std::vector<std::string>{"Port COM2 can't change it's parameters !yyy"});
}

// On an open port, a refused setter prompts once with its own code and leaves the port open.
TEST(CommPortTest, RefusedSetterReportsItsCodeAndKeepsTheValue) {
    struct Case {
        const char* what;
        std::function<void(TCommPort&)> set;
        int code;
    };
    const Case cases[] = {
        {"xon_char", [](TCommPort& p) { p.Setxon_char(1); }, 1},
        {"xoff_char", [](TCommPort& p) { p.Setxoff_char(2); }, 2},
        {"Baudrate", [](TCommPort& p) { p.SetBaudrate(br_57600); }, 3},
        {"Databits", [](TCommPort& p) { p.SetDatabits(db_7_Seven); }, 4},
        {"pariteetti", [](TCommPort& p) { p.Setpariteetti(pbOdd); }, 5},
        {"Stopbits", [](TCommPort& p) { p.SetStopbits(sbTwo); }, 8},
        {"Kattely", [](TCommPort& p) { p.SetKattely(fcXONXOFF); }, 9},
    };
    for (const Case& c : cases) {
        FakePort f;
        f.port.SetOpen(true);
        ASSERT_TRUE(f.port.IsOpen());
        // The fake refuses only after the open has succeeded, so only the setter's change is
        // refused.
        f.line->With([](FakeLine& l) { l.refuseConfigure = true; });
        c.set(f.port);
        EXPECT_EQ(f.prompter.Texts(),
                  std::vector<std::string>{"Port COM2 can't set it's parameter ! " +
                                           std::to_string(c.code)})
            << c.what;
        EXPECT_TRUE(f.port.IsOpen()) << c.what;
    }
    // db_4_Four is refused even by a cooperating fake, yet Databits still returns it, so the
    // setter keeps its value when the device refuses it.
    FakePort f;
    f.port.SetOpen(true);
    f.port.SetDatabits(db_4_Four);
    EXPECT_EQ(f.port.Databits(), db_4_Four);
    EXPECT_EQ(f.prompter.Texts(),
              std::vector<std::string>{"Port COM2 can't set it's parameter ! 4"});
}

// Settings made before open reach the device in one configure call at open. A later setter on the
// open port sends the whole settings again, so parity stays Mark.
TEST(CommPortTest, SettingsReachTheDevice) {
    FakePort f;
    f.port.SetBaudrate(br256000);
    f.port.Setpariteetti(pbMark);
    f.port.SetDatabits(db_7_Seven);
    f.port.SetStopbits(sbOnePointFive);
    f.port.SetKattely(fcXONXOFF);
    f.port.Setxon_char(0x11);
    f.port.Setxoff_char(0x13);
    f.port.SetOpen(true);
    ASSERT_TRUE(f.port.IsOpen());
    f.line->With([](FakeLine& l) {
        ASSERT_EQ(l.configured.size(), 1u);
        const auto& s = l.configured[0];
        EXPECT_EQ(s.baudRate, 256000);
        EXPECT_EQ(s.parity, platform::Parity::Mark);
        EXPECT_EQ(s.dataBits, 7);
        // The fake records one-and-a-half stop bits as 2.
        EXPECT_EQ(s.stopBits, 2);
        EXPECT_TRUE(s.xonXoff);
        EXPECT_FALSE(s.rtsCts);
    });
    f.port.SetBaudrate(br__1200);
    f.line->With([](FakeLine& l) {
        ASSERT_EQ(l.configured.size(), 2u);
        EXPECT_EQ(l.configured[1].baudRate, 1200);
        EXPECT_EQ(l.configured[1].parity, platform::Parity::Mark);
    });
}

// dtrENABLE raises DTR at open, while SetDTRline and SetRTSline drive the lines directly.
// rtsHANDSHAKE turns on CTS flow and raises RTS; rtsDISABLE undoes both.
TEST(CommPortTest, DtrAndRtsFollowModesAndLines) {
    FakePort f;
    f.port.SetDTRmode(dtrENABLE);
    f.port.SetOpen(true);
    f.line->With([](FakeLine& l) {
        EXPECT_TRUE(l.dtr);
        EXPECT_FALSE(l.rts);
    });
    f.port.SetDTRline(false);
    f.port.SetRTSline(true);
    f.line->With([](FakeLine& l) {
        EXPECT_FALSE(l.dtr);
        EXPECT_TRUE(l.rts);
    });
    // RTS handshake for a half-duplex radio: CTS flow on and RTS raised; off again drops it.
    f.port.SetRTSmode(rtsHANDSHAKE);
    f.line->With([](FakeLine& l) {
        EXPECT_TRUE(l.configured.back().rtsCts);
        EXPECT_TRUE(l.rts);
    });
    f.port.SetRTSmode(rtsDISABLE);
    f.line->With([](FakeLine& l) {
        EXPECT_FALSE(l.configured.back().rtsCts);
        EXPECT_FALSE(l.rts);
    });
    // A full configuration write puts the controls of the last open back in force.
    f.port.SetDTRmode(dtrDISABLE);
    f.line->With([](FakeLine& l) { EXPECT_FALSE(l.dtr); });
    // DTR was dropped by dtrDISABLE, yet the full configure this baud change sends raises it
    // again.
    f.port.SetBaudrate(br_19200);
    f.line->With([](FakeLine& l) { EXPECT_TRUE(l.dtr); });
}

// In rtsTOGGLE mode RTS is low at open, goes up for a write, stays up while the driver holds
// bytes, and drops once they have left. The sent event follows the drop, and the history shows
// exactly one up and one down.
TEST(CommPortTest, RtsToggleKeysTheLineForEachWrite) {
    FakePort f;
    f.port.SetRTSmode(rtsTOGGLE);
    int sent = 0;
    f.port.lahteneet_merkit = [&](TCommPort*) { ++sent; };
    f.port.SetOpen(true);
    f.line->With([](FakeLine& l) {
        EXPECT_FALSE(l.rts);
        l.rtsHistory.clear();
        l.outputQueue = 3;  // still on its way out
    });
    ASSERT_TRUE(f.port.QueueWrite(Bytes("key")));
    ASSERT_TRUE(WaitFor([&] {
        bool keyed = false;
        f.line->With([&](FakeLine& l) { keyed = l.rts; });
        return keyed;
    }));
    Settle(20);
    f.line->With([](FakeLine& l) {
        EXPECT_TRUE(l.rts) << "RTS stays up until the bytes have left";
        l.outputQueue = 0;
    });
    ASSERT_TRUE(WaitFor([&] { return sent == 1; }));
    f.line->With([](FakeLine& l) { EXPECT_EQ(l.rtsHistory, (std::vector<bool>{true, false})); });
}

// A failing queue query is shown once as an Error with an Ok button. The write still completes and
// the port stays open.
TEST(CommPortTest, FailedQueueQueryIsShownOnceAndTheWriteStillGoesOut) {
    FakePort f;
    f.port.SetPortin_nro(COM5);
    int sent = 0;
    f.port.lahteneet_merkit = [&](TCommPort*) { ++sent; };
    f.port.SetOpen(true);
    // Set after open, so the open itself is unaffected.
    f.line->With([](FakeLine& l) { l.failQueueQuery = true; });
    ASSERT_TRUE(f.port.QueueWrite(Bytes("x")));
    ASSERT_TRUE(WaitFor([&] { return sent == 1; }));
    Settle(40);
    auto prompts = f.prompter.Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "ClearCommError on ComPort COM5!");
    EXPECT_EQ(prompts[0].icon, platform::Icon::Error);
    EXPECT_EQ(prompts[0].buttons, platform::Buttons::Ok);
    EXPECT_TRUE(f.port.IsOpen());
}

// ---- events, through the fake device (a pty has no modem lines and no line errors), as an
// unwatched device (the threads post every tick), a watched one (they post only on a change) and
// one with a descriptor to sleep on (error and data events wait for input, as on a tty).

enum class Watch { None, Queries, Descriptor };

// Gives each parameter a readable test-name suffix. The trailing return covers a value outside the
// three enumerators.
std::string WatchName(const ::testing::TestParamInfo<Watch>& info) {
    switch (info.param) {
        case Watch::None:
            return "Unwatched";
        case Watch::Queries:
            return "Watched";
        case Watch::Descriptor:
            return "WatchedWithDescriptor";
    }
    return "?";
}

// A FakePort set up for one Watch kind that records LastEvents() each time tapahtumat fires.
struct EventPort : FakePort {
    std::vector<uint32_t> events;
    Watch watch;
    // Queries marks the fake as watchable, Descriptor gives it a descriptor to sleep on, and None
    // leaves it as it is.
    EventPort(TCommEventSet watchEvents, Watch w) : watch(w) {
        if (w == Watch::Queries) line->With([](FakeLine& l) { l.watchable = true; });
        if (w == Watch::Descriptor) line->With([](FakeLine& l) { l.UseWatchFd(); });
        port.SetEventit(watchEvents);
        port.tapahtumat = [this](TCommPort* s) { events.push_back(s->LastEvents()); };
    }
    void Open() {
        port.SetOpen(true);
        ASSERT_TRUE(port.IsOpen());
    }
    void SetLines(uint32_t status) {
        line->With([status](FakeLine& l) { l.modemStatus = status; });
    }
    // A line error comes with the byte it spoiled.
    void Count(std::function<void(platform::LineErrorCounts&)> f) {
        line->With([&](FakeLine& l) {
            f(*l.counts);
            l.input.push_back(0);
            l.SignalInput();
        });
    }
    // True once an event has been recorded, or false after 1000 ms.
    bool WaitEvent() {
        return WaitFor([this] { return !events.empty(); }, 1000);
    }
};

class CommPortEventsTest : public ::testing::TestWithParam<Watch> {};
// Each event test runs once for each Watch kind.
INSTANTIATE_TEST_SUITE_P(Devices, CommPortEventsTest,
                         ::testing::Values(Watch::None, Watch::Queries, Watch::Descriptor),
                         WatchName);
// Watched lines and counters that do not change cost the owner's thread nothing; a change is
// still an event. (An unwatched device is asked every tick.)
TEST(CommPortWatchTest, UnchangedLinesPostNothing) {
    // Only the watched kinds, since an unwatched device is asked every tick and would post calls.
    for (Watch watch : {Watch::Queries, Watch::Descriptor}) {
        SCOPED_TRACE(static_cast<int>(watch));
        EventPort e({ceCts, ceErr}, watch);
        e.Open();
        QueuedCalls calls(&e.port);
        Settle(150);
        EXPECT_EQ(calls.count, 0);
        EXPECT_TRUE(e.events.empty());
        e.Count([](auto& c) { ++c.parity; });
        ASSERT_TRUE(e.WaitEvent());
        // The low half holds the event bit and the high half holds the line-error flags shifted up
        // 16.
        EXPECT_EQ(e.events[0], kEvErr | (kCeRxParity << 16));
        e.events.clear();
        e.SetLines(platform::kLineCts);
        ASSERT_TRUE(e.WaitEvent());
        EXPECT_EQ(e.events[0], kEvCts);
    }
}

// Raising each modem line posts only its own bit, and dropping it again posts the same bit.
TEST_P(CommPortEventsTest, ModemLineChangesMapToTheirBits) {
    struct Case {
        TCommEvents watch;
        uint32_t line, bit;
    };
    const Case cases[] = {
        {ceCts, platform::kLineCts, kEvCts},
        {ceDsr, platform::kLineDsr, kEvDsr},
        {ceRlsds, platform::kLineCd, kEvRlsd},
        {ceRing, platform::kLineRi, kEvRing},
    };
    for (const Case& c : cases) {
        EventPort e({c.watch}, GetParam());
        e.Open();
        e.SetLines(c.line);
        ASSERT_TRUE(e.WaitEvent()) << c.bit;
        EXPECT_EQ(e.events[0], c.bit);
        // Dropping the line again is a change too.
        e.events.clear();
        e.SetLines(0);
        ASSERT_TRUE(e.WaitEvent()) << c.bit;
        EXPECT_EQ(e.events[0], c.bit);
    }
}

// Each counter maps to its flag in the high half, and two errors counted together are ORed, for
// example (kCeFrame|kCeOverrun)<<16.
TEST_P(CommPortEventsTest, LineErrorsFillTheHighHalf) {
    struct Case {
        const char* what;
        std::function<void(platform::LineErrorCounts&)> bump;
        uint32_t want;
    };
    const Case cases[] = {
        {"parity", [](auto& c) { ++c.parity; }, kEvErr | (kCeRxParity << 16)},
        {"overrun", [](auto& c) { ++c.overrun; }, kEvErr | (kCeOverrun << 16)},
        {"framing", [](auto& c) { ++c.framing; }, kEvErr | (kCeFrame << 16)},
        {"two at once", [](auto& c) { ++c.framing, ++c.overrun; },
         kEvErr | ((kCeFrame | kCeOverrun) << 16)},
    };
    for (const Case& c : cases) {
        EventPort e({ceErr}, GetParam());
        e.Open();
        e.Count(c.bump);
        ASSERT_TRUE(e.WaitEvent()) << c.what;
        EXPECT_EQ(e.events[0], c.want) << c.what;
    }
    EventPort e({ceBreak}, GetParam());
    e.Open();
    e.Count([](auto& c) { ++c.brk; });
    ASSERT_TRUE(e.WaitEvent());
    EXPECT_EQ(e.events[0], kEvBreak);  // no line-error bit: the high half stays 0
}

// cdRlsd selects nothing, so line changes and a framing error post no event.
TEST_P(CommPortEventsTest, RlsdSelectsNothing) {
    EventPort e({cdRlsd}, GetParam());
    e.Open();
    e.SetLines(platform::kLineCd | platform::kLineCts | platform::kLineDsr);
    e.Count([](auto& c) { ++c.framing; });
    Settle(60);
    EXPECT_TRUE(e.events.empty());
}

// A parity other than none watches line errors even when ceErr is not in the set; setting it back
// to none stops that.
TEST_P(CommPortEventsTest, ParityWatchesLineErrorsUntilItIsNone) {
    EventPort e({ceCts}, GetParam());
    e.Open();
    e.port.Setpariteetti(pbEven);
    e.Count([](auto& c) { ++c.parity; });
    ASSERT_TRUE(e.WaitEvent());
    EXPECT_EQ(e.events[0], kEvErr | (kCeRxParity << 16));
    e.port.Setpariteetti(_pbNone);
    e.events.clear();
    e.Count([](auto& c) { ++c.parity; });
    Settle(50);
    EXPECT_TRUE(e.events.empty());
}

// An empty event set posts nothing, but rtsHANDSHAKE watches CTS until it is turned off.
TEST_P(CommPortEventsTest, RtsHandshakeWatchesCts) {
    EventPort e({}, GetParam());
    e.Open();
    e.SetLines(platform::kLineCts);
    Settle(30);
    EXPECT_TRUE(e.events.empty()) << "nothing watched yet";
    e.port.SetRTSmode(rtsHANDSHAKE);
    e.SetLines(0);
    ASSERT_TRUE(e.WaitEvent());
    // Only the low half is checked against kEvCts.
    EXPECT_EQ(e.events[0] & 0xFFFF, kEvCts);
    e.port.SetRTSmode(rtsDISABLE);
    e.events.clear();
    e.SetLines(platform::kLineCts);
    Settle(50);
    EXPECT_TRUE(e.events.empty());
}

// SetEventit on an open port takes effect at once. CTS changed too but posts nothing, because the
// new mask has only DSR.
TEST_P(CommPortEventsTest, EventitChangeOnAnOpenPortReplacesTheMask) {
    EventPort e({}, GetParam());
    e.Open();
    e.port.SetEventit({ceDsr});
    e.SetLines(platform::kLineDsr | platform::kLineCts);
    ASSERT_TRUE(e.WaitEvent());
    EXPECT_EQ(e.events[0], kEvDsr);  // CTS changed too but is not watched
}

// Waits until the recorded events together hold exactly the received and sent bits; the handler
// takes the received bytes.
TEST_P(CommPortEventsTest, ReceivedAndSentBytesAreEventsWhenWatched) {
    EventPort e({ceRxChar, ceTxEmpty}, GetParam());
    e.port.tulleet_merkit = [](TCommPort* s) { s->TakeReceived(); };
    e.Open();
    e.line->Feed("x");
    ASSERT_TRUE(e.port.QueueWrite(Bytes("y")));
    ASSERT_TRUE(WaitFor([&] {
        uint32_t all = 0;
        for (auto ev : e.events) all |= ev;
        return all == (kEvRxChar | kEvTxEmpty);
    }));
}

}  // namespace
}  // namespace kelmor::serial
