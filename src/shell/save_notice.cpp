#include "shell/save_notice.h"

#include "document/preference.h"

void SaveNotice::Awake() {
    if (auto* panel = Panel.get()) panel->SetActive(false);
}

void SaveNotice::Update() {
    // The store's writer may fail on its own thread: its verdict is read here, once a frame.
    const std::string problem = Preference::Instance(runtime()).SaveProblem();
    if (problem != _shown) Show(problem);
}

void SaveNotice::Show(const std::string& problem) {
    _shown = problem;
    if (auto* text = Text.get()) text->text = problem.empty() ? "" : MESSAGE + problem;
    if (auto* panel = Panel.get()) panel->SetActive(!problem.empty());
}
