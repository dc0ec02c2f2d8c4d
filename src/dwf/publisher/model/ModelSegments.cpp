// The model's segment makers: every kind of segment writes through the model's own builders.
#include "dwf/publisher/model/IncludeSegment.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/Segment.h"
#include "dwf/publisher/model/StyleSegment.h"

namespace Parvane {

DWFSegment DWFModel::openSegment() {
    _requireOpen("Parvane::DWFModel::openSegment");
    _bAtTopLevel = false;
    return DWFSegment(*this, *this, *this, *this, *_pPublishedObjectFactory, nullptr, _nMetaDataVersion == 1);
}

DWFIncludeSegment DWFModel::openIncludeSegment() {
    _requireOpen("Parvane::DWFModel::openIncludeSegment");
    _bAtTopLevel = false;
    return DWFIncludeSegment(*this, *this, *this, *this, *_pPublishedObjectFactory, _nMetaDataVersion == 1);
}

DWFStyleSegment DWFModel::openStyleSegment() {
    _requireOpen("Parvane::DWFModel::openStyleSegment");
    _bAtTopLevel = false;
    // Numbered in the order they are made, whether or not they are ever opened.
    return DWFStyleSegment(*this, *this, static_cast<unsigned int>(_nStyleSegmentCount++));
}

}  // namespace Parvane
