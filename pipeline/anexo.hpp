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
// Before the first byte a journal, Anexo_en_curso.diario, takes each file's length, its last
// bytes before it and the run's record; it is removed after the last byte. A run that finds one
// left by a killed run first cuts back each file that holds those bytes followed by part of that
// record, wherever the file now lives, and removes those the killed run made, provided the five
// files then hold as many records each; otherwise it stops and changes nothing. Each existing
// file must be a regular file ending with a whole record. SIGINT, SIGTERM and SIGHUP are
// deferred from the moment the files are open. On any failure every file is cut back, the files
// the run made are removed (or emptied), and ErrorEjecucion names the file or directory at fault.
void anexa_registros(const std::filesystem::path &directorio,
                     const std::vector<Registro> &registros);

// Throws what anexa_registros would throw for a journal a killed run left, changing nothing;
// nothing when another run holds the lock. Only the names and kinds of the records are used.
void comprueba_diario_pendiente(const std::filesystem::path &directorio,
                                const std::vector<Registro> &registros);
