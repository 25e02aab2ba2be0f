#pragma once
// Runs code as a user who cannot read every file. Root reads anything, so a test that needs a file the
// program cannot open makes it unreadable (mode 000) and then runs the code under test as "nobody"
// (effective ids only, so the test becomes root again afterwards). A test already run by a plain user
// needs no switch: mode 000 keeps it out too.
#include <QString>

class AsOtherUser {
public:
    AsOtherUser();
    ~AsOtherUser();
    AsOtherUser(const AsOtherUser&) = delete;
    AsOtherUser& operator=(const AsOtherUser&) = delete;

    // False when the switch was needed and failed; the reason is in error().
    bool ok() const { return switched || !needed; }
    QString error() const { return why; }

    // Opens a folder tree for every user (folders 0777, files 0666), so that the other user can work in
    // it; call it as the owner, before the switch.
    static void openTree(const QString& dir);

private:
    bool needed = false;
    bool switched = false;
    QString why;
};
