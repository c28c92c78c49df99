#pragma once
// A grid that records the events a mesh hands it, as "kind sub type-id" lines,
// and "destroyed" when the mesh destroys it.

#include <string>
#include <vector>

#include "core/de.h"
#include "core/grid_base.h"

class RecordingGrid : public GridBase {
 public:
  explicit RecordingGrid(std::vector<std::string>& journal, bool failing = false)
      : journal(journal), failing(failing) {}
  ~RecordingGrid() override { journal.push_back("destroyed"); }
  void onNotify(const DEEvent& event) override {
    if (failing) throw 0;
    const DE* about = event.kind == 2 ? event.object : event.source;
    journal.push_back(std::to_string(event.kind) + " " + std::to_string(event.sub) + " " +
                      std::to_string(about ? about->typeId() : -1));
  }

  std::vector<std::string>& journal;
  bool failing;
};

// Opens event forwarding for the length of a test.
struct ForwardingOpen {
  ForwardingOpen() { de::notifyForwardingBlocked = false; }
  ~ForwardingOpen() { de::notifyForwardingBlocked = true; }
};
