/*
 * Turns a designer node into the caption/value rows of its properties by reading the definition
 * file of the node's type, keeping each definition in definitions_ by type name so every type's
 * file is read at most once per source. Both constructors end in the folder-list one. operator()
 * looks up or reads the definition, lists the node's values with it (or without it when it could
 * not be read), and moves the rows into a NodeListing.
 */
#include "designer/nodelisting.h"

#include <utility>

#include "designer/kuvio.h"

namespace kelmor::designer {

// Wraps the single folder in a one-element list and delegates, so a source always has a folder
// list.
NodeListingSource::NodeListingSource(std::string folder, char securityLevel, bool singleView,
                                     std::string fileName)
    : NodeListingSource(std::vector<std::string>{std::move(folder)}, securityLevel, singleView,
                        std::move(fileName)) {}

NodeListingSource::NodeListingSource(std::vector<std::string> folders, char securityLevel,
                                     bool singleView, std::string fileName)
    : folders_(std::move(folders)) {
    options_.securityLevel = securityLevel;
    options_.singleView = singleView;
    options_.fileName = std::move(fileName);
}

NodeListing NodeListingSource::operator()(const TKuvio& node) {
    const std::string type = node.DefinitionFileName();
    auto found = definitions_.find(type);
    if (found == definitions_.end()) {
        // A failed read is stored too, so later nodes of the same type reuse the error rather than
        // trying the file again.
        found = definitions_.emplace(type, modemcfg::ReadDefinition(modemcfg::FolderOf(folders_, type), type)).first;
    }
    const modemcfg::Definition& definition = found->second;
    const modemcfg::NodeValues values = modemcfg::NodeValuesOf(node);
    std::vector<modemcfg::ListingEntry> rows;
    if (definition.Ok()) {
        rows = modemcfg::ListNode(values, &definition, options_);
    } else {
        // The stored values under a note that names the missing file or what is wrong with it.
        rows = modemcfg::ListNode(values, nullptr, options_);
        // rfind at position 0 is a prefix test: a missing file shows the type name, any other
        // failure shows the error text itself.
        const bool missing = definition.error.rfind("cannot read", 0) == 0;
        // The size check keeps index 3 in range; a listing of three rows or fewer gets no note.
        if (rows.size() > 3) rows[3].value = missing ? type : definition.error;
    }
    NodeListing listing;
    listing.reserve(rows.size());
    for (auto& row : rows) listing.push_back({std::move(row.caption), std::move(row.value)});
    return listing;
}

}  // namespace kelmor::designer
