#pragma once

#include "LayerTimingFunction.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class Layer;

// Groups layer changes. Every change made outside an explicit transaction opens an implicit one
// that commits on the next turn of the event loop. A commit lays out the layers whose
// constraints or sizes changed, so the settings of the transaction (disabled actions, duration)
// also cover the movements its changes cause. Settings of an outer transaction hold inside
// nested ones unless these set their own. Main thread only.
class LayerTransaction {
public:
    static void begin();
    static void commit();
    // Commits the implicit transaction now (when no explicit one is open).
    static void flush();

    static bool disableActions();
    static void setDisableActions(bool disable);
    // Duration of implicit animations; 0.25 s unless set.
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    static LayerTimingFunction animationTimingFunction();
    static void setAnimationTimingFunction(const LayerTimingFunction& function);
    // Runs once every animation added from now until the transaction commits (implicit ones
    // included) has stopped, or soon after the commit when none was added.
    static void setCompletionBlock(std::function<void()> block);

    // Number of outermost commits so far. A layer animates implicit changes only once a commit
    // has happened since it was made, so that setting up a new layer never animates.
    static quint64 generation();

    // begin() on construction, commit() on destruction.
    class Scope {
    public:
        explicit Scope(bool disableActions = false);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // Waits for the animations added while it was open; see setCompletionBlock().
    class CompletionGroup {
    public:
        explicit CompletionGroup(std::function<void()> block) : m_block(std::move(block)) {}
        void retain() { ++m_pending; }
        void release();
        void close();

    private:
        void fireIfDone();
        std::function<void()> m_block;
        int m_pending = 0;
        bool m_closed = false;
        bool m_fired = false;
    };

    // For the engine: opens the implicit transaction when none is open.
    static void touch();
    // For the engine: `root` has layers that need layout at the next commit.
    static void scheduleLayout(const std::weak_ptr<Layer>& root);
    // For the engine: the completion groups an animation added now belongs to.
    static std::vector<std::shared_ptr<CompletionGroup>> openCompletionGroups();

private:
    static void layoutPending();
};
