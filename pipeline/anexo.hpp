// The run's records appended to the five result files, whole, under a lock and a journal.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct Registro {
    std::string fichero;
    std::string texto;
    bool en_bloques = false; // records closed by an empty line, else by a line end
};

// Appends every record to its file, all or none, under an exclusive lock on the directory.
// Before the first byte the files' lengths and identities go to a journal,
// Anexo_en_curso.diario, and each file the run makes is added to it once made; the journal is
// removed after the last byte. A run that finds one left by a killed run first cuts back the
// files whose names still hold the files it names and removes those the killed run made. Each
// existing file must be a regular file ending with a whole record. SIGINT, SIGTERM and SIGHUP are
// deferred from the moment the files are open. On any failure every file is cut back, the files
// the run made are removed (or emptied), and ErrorEjecucion names the file or directory at fault.
void anexa_registros(const std::filesystem::path &directorio,
                     const std::vector<Registro> &registros);
