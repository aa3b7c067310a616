#pragma once

// The voice-call state of a session. The native core drives every change (the model checks
// no transition): notStarted -> waitingForResponse (this side asked) -> connected -> notStarted;
// incoming only in the connection-manager window while the other side asks.
enum class VoiceCallStatus { notStarted, waitingForResponse, connected, incoming };
