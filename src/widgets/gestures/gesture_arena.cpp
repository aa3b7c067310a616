/*
 * Settles which member gets each pointer. Entries pass their accept or reject to resolve, while
 * the detector closes and sweeps; all of them lead to a single winner or an empty arena. Whenever
 * a winner is chosen, the arena is erased before any member is called, so accepts, rejects and
 * releases that arrive later for that contest find nothing and do nothing.
 */
#include "widgets/gestures/gesture_arena.h"

void GestureArenaEntry::accept()
{
    if (_arena)
        _arena->resolve(_pointer, _member, true);
}

void GestureArenaEntry::reject()
{
    if (_arena)
        _arena->resolve(_pointer, _member, false);
}

GestureArenaEntry GestureArena::add(int pointer, GestureArenaMember *member)
{
    State &state = _arenas[pointer];
    state.members.append(member);
    return GestureArenaEntry(this, pointer, member);
}

void GestureArena::close(int pointer)
{
    auto it = _arenas.find(pointer);
    if (it == _arenas.end())
        return;
    it->isOpen = false;
    tryResolve(pointer);
}

void GestureArena::sweep(int pointer)
{
    auto it = _arenas.find(pointer);
    if (it == _arenas.end())
        return;
    if (it->isHeld) {
        it->hasPendingSweep = true;
        return;
    }
    // Copied because the arena is erased before the calls, and those may change the hash.
    const QList<GestureArenaMember *> members = it->members;
    _arenas.erase(it);
    if (members.isEmpty())
        return;
    // The member that joined first wins, so the order in which recognizers are added is their
    // priority.
    members.first()->acceptGesture(pointer);
    for (int i = 1; i < members.size(); ++i)
        members.at(i)->rejectGesture(pointer);
}

void GestureArena::hold(int pointer)
{
    auto it = _arenas.find(pointer);
    if (it != _arenas.end())
        it->isHeld = true;
}

void GestureArena::release(int pointer)
{
    auto it = _arenas.find(pointer);
    if (it == _arenas.end())
        return;
    it->isHeld = false;
    // Without a pending sweep the pointer has not lifted yet, and the arena simply goes on.
    if (it->hasPendingSweep)
        sweep(pointer);
}

void GestureArena::resolve(int pointer, GestureArenaMember *member, bool accepted)
{
    auto it = _arenas.find(pointer);
    if (it == _arenas.end() || !it->members.contains(member))
        return;
    if (!accepted) {
        it->members.removeOne(member);
        // Read before the callback, which may change the hash and make the iterator invalid;
        // tryResolve looks the arena up afresh.
        const bool open = it->isOpen;
        member->rejectGesture(pointer);
        if (!open)
            tryResolve(pointer);
        return;
    }
    // Other members may still join during the down, so the win is only noted, the first claim
    // counting, and close carries it out.
    if (it->isOpen) {
        if (!it->eagerWinner)
            it->eagerWinner = member;
        return;
    }
    resolveInFavorOf(pointer, member);
}

void GestureArena::tryResolve(int pointer)
{
    auto it = _arenas.find(pointer);
    if (it == _arenas.end())
        return;
    // One member left wins without having accepted; with several and no early claim the arena
    // stays for later moves or the sweep.
    if (it->members.size() == 1) {
        GestureArenaMember *only = it->members.first();
        _arenas.erase(it);
        only->acceptGesture(pointer);
    } else if (it->members.isEmpty()) {
        _arenas.erase(it);
    } else if (it->eagerWinner) {
        resolveInFavorOf(pointer, it->eagerWinner);
    }
}

void GestureArena::resolveInFavorOf(int pointer, GestureArenaMember *winner)
{
    auto it = _arenas.find(pointer);
    if (it == _arenas.end())
        return;
    const QList<GestureArenaMember *> members = it->members;
    _arenas.erase(it);
    // The losers hear first, so they have let go of the pointer by the time the winner acts.
    for (GestureArenaMember *m : members)
        if (m != winner)
            m->rejectGesture(pointer);
    winner->acceptGesture(pointer);
}
