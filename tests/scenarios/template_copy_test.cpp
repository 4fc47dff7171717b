// A copy of a template is a tree of its own: no reference in it points back into the template,
// whatever fields a component holds; references that lead out of the template stay as they are.
#include <set>

#include "engine/ref.h"
#include "game_fixture.h"

namespace {

void Collect(const engine::GameObject* o, std::set<const void*>& out) {
    out.insert(o);
    for (auto& c : o->components()) out.insert(static_cast<const engine::Component*>(c.get()));
    for (auto& child : o->children()) Collect(child.get(), out);
}

// Where the references of `o`'s components point: read off a copy of each, as copying logs them.
std::vector<std::pair<std::string, const void*>> Targets(const engine::GameObject* o) {
    std::vector<std::pair<std::string, const void*>> out;
    for (auto& c : o->components()) {
        engine::detail::RefCopyLog log;
        engine::detail::RefCopyLog::current = &log;
        const auto copy = c->Clone();
        engine::detail::RefCopyLog::current = nullptr;
        for (auto& r : log.copied)
            if (const void* t = r.target(r.ref)) out.emplace_back(o->name, t);
    }
    for (auto& child : o->children()) {
        auto below = Targets(child.get());
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

}  // namespace

TEST_F(GameFixture, ACopyOfEveryTemplatePointsIntoItselfNotIntoTheTemplate) {
    LaunchReturning();
    const auto paths = rt_->resources().TemplatePaths();
    ASSERT_GE(paths.size(), 10u);  // the pieces alone are ten
    int references = 0;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        engine::GameObject* tpl = rt_->resources().LoadTemplate(path);
        ASSERT_NE(tpl, nullptr);
        std::set<const void*> original, copied;
        Collect(tpl, original);
        engine::GameObject* copy = rt_->Instantiate(tpl, nullptr);
        Collect(copy, copied);
        for (const auto& [owner, target] : Targets(copy)) {
            ++references;
            EXPECT_EQ(original.count(target), 0u) << "a reference of " << owner
                                                  << " still points into the template";
        }
        rt_->Destroy(copy);
        Run("frames 1\n");
    }
    EXPECT_GT(references, 50);  // the check saw the fields it is about
}
