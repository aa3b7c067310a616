#pragma once

class Session;

// The "Note" dialog: a multi-line note of at most 256 characters sent to the audit server;
// the last note sent stays with the session.
void showAuditDialog(Session *session);
