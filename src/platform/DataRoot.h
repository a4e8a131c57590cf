#pragma once

#include <QString>

// The folder all per-user files live in. The program is portable: its files sit beside the
// executable; when that folder is not writable, or the program is installed (bin/tallo beside
// lib/tallo), $XDG_DATA_HOME/tallo. --data-dir or TALLO_DATA_DIR override both (every test uses a
// fresh one).
namespace DataRoot {
QString path();
// The user's own folder, for what must stay with the user and not travel with a copied program
// folder (the protection key): the --data-dir or TALLO_DATA_DIR folder when one is given, else
// $XDG_DATA_HOME/tallo. Created when missing.
QString userPath();
void setOverride(const QString& dir); // --data-dir; an empty text clears it
// The running executable's file (its digest is compared by the update check).
QString programFile();
} // namespace DataRoot

// A name that comes from outside (an account text, a download's file name) as a single safe path
// component: empty when it cannot be one ("", ".", "..", or holding a separator or control byte).
QString SafeFileName(const QString& name);
