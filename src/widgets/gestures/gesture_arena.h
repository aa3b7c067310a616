#pragma once

#include <QHash>
#include <QList>

class GestureArenaMember {
public:
    virtual ~GestureArenaMember() = default;
    virtual void acceptGesture(int pointer) = 0;
    virtual void rejectGesture(int pointer) = 0;
};

class GestureArena;

// A member's ticket for one pointer's arena.
class GestureArenaEntry {
public:
    GestureArenaEntry() = default;
    GestureArenaEntry(GestureArena *arena, int pointer, GestureArenaMember *member) : _arena(arena), _pointer(pointer), _member(member) {}
    void accept();
    void reject();
    int pointer() const { return _pointer; }
    bool isValid() const { return _arena != nullptr; }

private:
    GestureArena *_arena = nullptr;
    int _pointer = 0;
    GestureArenaMember *_member = nullptr;
};

// One arena per pointer: members join while it is open (during the pointer-down); it closes
// after the down; a member that accepts while others still compete wins at once (or when the
// arena closes); rejected members leave; the last member left wins; when the pointer lifts
// the arena is swept (the first member wins) unless a member holds it, in which case the
// sweep waits for the release.
class GestureArena {
public:
    GestureArenaEntry add(int pointer, GestureArenaMember *member);
    void close(int pointer);
    void sweep(int pointer);
    void hold(int pointer);
    void release(int pointer);
    void resolve(int pointer, GestureArenaMember *member, bool accepted);
    bool hasArena(int pointer) const { return _arenas.contains(pointer); }
    int memberCount(int pointer) const { return _arenas.contains(pointer) ? int(_arenas.value(pointer).members.size()) : 0; }

private:
    struct State {
        QList<GestureArenaMember *> members;
        bool isOpen = true;
        bool isHeld = false;
        bool hasPendingSweep = false;
        GestureArenaMember *eagerWinner = nullptr;
    };
    void tryResolve(int pointer);
    void resolveInFavorOf(int pointer, GestureArenaMember *winner);
    QHash<int, State> _arenas;
};
