#pragma once
// A main window for terminal windows in tests and benchmarks that asks nothing of them: no
// registry, no mirroring; the port settings dialog and the shell services are its own.
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

#include "fakeshellservices.h"
#include "terminal/ui/portinasetus.h"
#include "terminal/ui/terminalhost.h"

namespace kelmor::testing {

class QuietTerminalHost : public terminal::TerminalHost {
  public:
    QuietTerminalHost() { instances.portSettings = &dialog; }
    void RegisterTerminal(terminal::Tterminaali*, const QString&) override {}
    void UnregisterTerminal(terminal::Tterminaali*, const QString&) override {}
    void RenameTerminal(const QString&, const QString&) override {}
    void MirrorKey(terminal::Tterminaali*, uint8_t) override {}
    void MirrorBlock(terminal::Tterminaali*, const std::vector<uint8_t>&) override {}
    void RequestExit() override {}
    void NotAvailable() override {}
    void TerminalClosed(terminal::Tterminaali*) override {}
    terminal::Tportinasetus& PortSettingsDialog() override { return dialog; }
    terminal::SingleInstances& Instances() override { return instances; }
    shell::ShellServices& Services() override { return services; }
    QPoint MainOrigin() const override { return {}; }
    QRect MainGeometry() const override { return {0, 0, 800, 600}; }

    FakeShellServices services;
    terminal::Tportinasetus dialog;
    terminal::SingleInstances instances;
};

}  // namespace kelmor::testing
