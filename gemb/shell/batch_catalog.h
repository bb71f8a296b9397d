// Cataloguing without keys: every image, device or folder of images named on the command
// line, into a new catalog or, by the rules of Replace/Add, into the one there is.
#pragma once

#include <string>
#include <vector>

// The images of the sources in the order they are catalogued: each image or device as
// named, and every diskette image (and archive of images) in a folder and its
// subfolders, in sorted path order. A source that is not there stands in its place,
// marked missing.
struct source_image {
    std::string path;
    bool missing = false;
};
std::vector<source_image> diskette_sources(const std::vector<std::string>& sources);

// The DISKID an unlabeled image is catalogued under: its file name without extension,
// cut to 8 characters DOS takes in a name, in upper case.
std::string diskid_from_file_name(const std::string& host_path);

// Catalogues the sources into `master` and writes its pair as one. One line a diskette on
// stdout; 0 when every source was read, 1 when some were skipped, 2 when the catalog
// could not be read or written.
int catalog_sources(const std::string& master, const std::vector<std::string>& sources);
