/*
 * Keeps a stack of open transaction levels, shared by the static methods together with the list of
 * roots awaiting layout. Setters write to the innermost level, opening an implicit one through
 * touch() if the stack is empty, and getters search from the innermost outwards. A commit runs
 * pending layout, pops its level and then closes that level's completion group, which schedules
 * its block once its count of pending animations is down to zero.
 */
#include "LayerTransaction.h"

#include "Layer.h"
#include "Log.h"
#include "Scheduler.h"

#include <optional>

namespace {
struct Level {
    bool implicit = false;
    // An empty optional means that this level sets nothing itself, so lookup() goes on to the
    // level outside it.
    std::optional<bool> disableActions;
    std::optional<double> duration;
    std::optional<LayerTimingFunction> timing;
    std::shared_ptr<LayerTransaction::CompletionGroup> group;
};

std::vector<Level> g_levels;
// 0 stands for no scheduled commit.
Scheduler::CallId g_implicitCommit = 0;
quint64 g_generation = 0;
// Weak, so that waiting for layout does not keep a layer alive.
std::vector<std::weak_ptr<Layer>> g_layoutRoots;

void commitImplicit()
{
    // The scheduled call is used up by now; clearing its id first keeps commit() from cancelling
    // it and lets touch() arm a new one.
    g_implicitCommit = 0;
    if (g_levels.size() == 1 && g_levels.front().implicit) {
        LayerTransaction::commit();
        return;
    }
    // An explicit transaction is still open above it; try again on the next turn.
    if (!g_levels.empty())
        g_implicitCommit = Scheduler::shared().callAfter(0, commitImplicit);
}

// The innermost level with a value wins: if the outer level sets a duration of 1 and the inner one
// only disables actions, the inner one still reads 1.
template <typename T, typename Member> std::optional<T> lookup(Member member)
{
    for (auto it = g_levels.rbegin(); it != g_levels.rend(); ++it) {
        if ((*it).*member)
            return *((*it).*member);
    }
    return std::nullopt;
}

Level& current()
{
    LayerTransaction::touch();
    return g_levels.back();
}
} // namespace

void LayerTransaction::begin()
{
    Level level;
    g_levels.push_back(std::move(level));
}

void LayerTransaction::commit()
{
    if (g_levels.empty()) {
        Log::warning(QStringLiteral("Layer transaction committed without a begin"));
        return;
    }
    // Layout runs while the level is still open, so that its settings apply to what moves.
    layoutPending();
    // Taken only after layout, which may itself reach the setters or scheduleLayout() and so still
    // change this level.
    Level level = std::move(g_levels.back());
    g_levels.pop_back();
    if (g_levels.empty()) {
        ++g_generation;
        // A commit call may still be waiting here, for instance after flush() or when layout
        // called touch().
        if (g_implicitCommit) {
            Scheduler::shared().cancel(g_implicitCommit);
            g_implicitCommit = 0;
        }
    }
    // Closed after the pop, so openCompletionGroups() can no longer hand this group to new
    // animations.
    if (level.group)
        level.group->close();
}

// With an explicit transaction open this does nothing; with no level at all it still lays out the
// waiting roots.
void LayerTransaction::flush()
{
    if (g_levels.size() == 1 && g_levels.front().implicit)
        commit();
    else if (g_levels.empty())
        layoutPending();
}

bool LayerTransaction::disableActions()
{
    return lookup<bool>(&Level::disableActions).value_or(false);
}

void LayerTransaction::setDisableActions(bool disable)
{
    current().disableActions = disable;
}

double LayerTransaction::animationDuration()
{
    return lookup<double>(&Level::duration).value_or(0.25);
}

void LayerTransaction::setAnimationDuration(double seconds)
{
    current().duration = seconds;
}

LayerTimingFunction LayerTransaction::animationTimingFunction()
{
    return lookup<LayerTimingFunction>(&Level::timing).value_or(LayerTimingFunction::defaultCurve());
}

void LayerTransaction::setAnimationTimingFunction(const LayerTimingFunction& function)
{
    current().timing = function;
}

void LayerTransaction::setCompletionBlock(std::function<void()> block)
{
    Level& level = current();
    // A second block replaces the first, but animations already added still count.
    if (level.group) {
        // The old group stops collecting here and fires when its own animations are done, while
        // the new one counts only those added later.
        auto replacement = std::make_shared<CompletionGroup>(std::move(block));
        level.group->close();
        level.group = replacement;
    } else {
        level.group = std::make_shared<CompletionGroup>(std::move(block));
    }
}

quint64 LayerTransaction::generation()
{
    return g_generation;
}

void LayerTransaction::touch()
{
    if (g_levels.empty()) {
        Level level;
        level.implicit = true;
        g_levels.push_back(std::move(level));
    }
    // The commit call may have been dropped (a test resets the scheduler); arm it again.
    if (g_levels.front().implicit && (!g_implicitCommit || !Scheduler::shared().isPending(g_implicitCommit)))
        g_implicitCommit = Scheduler::shared().callAfter(0, commitImplicit);
}

void LayerTransaction::scheduleLayout(const std::weak_ptr<Layer>& root)
{
    g_layoutRoots.push_back(root);
    touch();
}

// Groups of all open levels are returned, so an animation added in a nested transaction also holds
// back the completion of the outer ones.
std::vector<std::shared_ptr<LayerTransaction::CompletionGroup>> LayerTransaction::openCompletionGroups()
{
    std::vector<std::shared_ptr<CompletionGroup>> groups;
    for (const Level& level : g_levels) {
        if (level.group)
            groups.push_back(level.group);
    }
    return groups;
}

void LayerTransaction::layoutPending()
{
    // Laying out one tree may dirty another (a layer moved between trees); a few rounds settle it.
    for (int round = 0; round < 4 && !g_layoutRoots.empty(); ++round) {
        std::vector<std::weak_ptr<Layer>> roots;
        // Layout may call scheduleLayout(), which appends to g_layoutRoots; looping over a
        // separate list keeps the iteration valid and leaves new roots to the next round.
        roots.swap(g_layoutRoots);
        for (const auto& weak : roots) {
            if (auto root = weak.lock())
                root->layoutIfNeeded();
        }
    }
}

LayerTransaction::Scope::Scope(bool disableActions)
{
    LayerTransaction::begin();
    if (disableActions)
        LayerTransaction::setDisableActions(true);
}

LayerTransaction::Scope::~Scope()
{
    LayerTransaction::commit();
}

void LayerTransaction::CompletionGroup::release()
{
    --m_pending;
    fireIfDone();
}

void LayerTransaction::CompletionGroup::close()
{
    m_closed = true;
    fireIfDone();
}

void LayerTransaction::CompletionGroup::fireIfDone()
{
    // Both release() and close() end here, in either order: with two animations pending at
    // close(), the second release() fires the block, and with none, close() does.
    if (!m_closed || m_pending > 0 || m_fired)
        return;
    m_fired = true;
    if (m_block)
        Scheduler::shared().callAfter(0, m_block);
}
