#pragma once

#include <functional>

class ChatModel;
class CmFileModel;
class ServerModel;

// The connection-manager models of the window's own session object (the window-wide one, which
// the connection-manager window shows): every session object of the window hands its records of
// incoming connections to these. Looked up at each use, since the window may get its session
// object later, or have none; a member is null when there is none.
struct WindowCmModels {
    ServerModel *server = nullptr;
    ChatModel *chat = nullptr;
    CmFileModel *cmFile = nullptr;
};
using WindowCmModelsLookup = std::function<WindowCmModels()>;
