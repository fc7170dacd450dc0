/*
 * Keeps table nodes in a list of shared pointers, compared by identity, so a node can appear twice
 * unless the caller checks Contains first. The bulk adds only append and never reorder, and
 * NumberNodes turns list positions into node ids.
 */
#include "Lib/Skjemasystem/Model/KAV_MetaData_TableNodes.h"

#include "Platform/KavExceptions.h"

namespace kav {

IKavTableNodePtr TKavTableNodes::GetNode(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_items.size(), "TKavTableNodes.GetNode: index out of range");
    return m_items.at(Index);
}

int TKavTableNodes::Add(const IKavTableNodePtr &Node)
{
    KAV_ASSERT(Node, "TKavTableNodes.Add: no node");
    m_items.append(Node);
    // The index of the node just appended: the third node added to an empty list answers 2.
    return int(m_items.size()) - 1;
}

int TKavTableNodes::AddNodes(const IKavTableNodes *Nodes, bool AllowDuplicates)
{
    if (!Nodes)
        return 0;
    int added = 0;
    for (int i = 0; i < Nodes->GetCount(); ++i) {
        auto node = Nodes->GetNode(i);
        // Contains also sees nodes appended earlier in this loop, so a repeat inside Nodes is
        // skipped too: from [A, B, A] into [B], only A is appended and 1 is answered.
        if (!AllowDuplicates && Contains(node.get()))
            continue;
        Add(node);
        ++added;
    }
    return added;
}

void TKavTableNodes::AddWithDescendants(const IKavTableNodePtr &Node)
{
    KAV_ASSERT(Node, "TKavTableNodes.AddWithDescendants: no node");
    Add(Node);
    // Children are null after Disconnect, so a disconnected node is added alone.
    if (const auto children = Node->GetChildren()) {
        for (int i = 0; i < children->GetCount(); ++i)
            AddWithDescendants(children->GetNode(i));
    }
}

void TKavTableNodes::AddMissingAncestors()
{
    // Taken before the loop so appended ancestors are not walked again; each walk stops at the
    // first ancestor already present. Example: [C], with C under B under A, becomes [C, B, A].
    const qsizetype count = m_items.size();
    for (qsizetype i = 0; i < count; ++i) {
        const auto member = m_items.at(i);
        KAV_ASSERT(Contains(member.get()),
                   "TKavTableNodes.AddMissingAncestors: a member is not in the list");
        for (auto parent = member->GetParent(); parent && !Contains(parent.get());
             parent = parent->GetParent())
            Add(parent);
    }
}

bool TKavTableNodes::Contains(const IKavTableNode *Node) const
{
    KAV_ASSERT(Node, "TKavTableNodes.Contains: no node");
    for (const auto &item : m_items)
        if (item.get() == Node)
            return true;
    return false;
}

IKavTableNodePtr TKavTableNodes::FindByTable(const TKavMetaData_Table *Table) const
{
    KAV_ASSERT(Table, "TKavTableNodes.FindByTable: no table");
    for (const auto &item : m_items)
        if (item->GetTable() == Table)
            return item;
    return nullptr;
}

IKavTableNodePtr TKavTableNodes::FindByForeignKey(const TKavMetaData_ForeignKey *ForeignKey) const
{
    KAV_ASSERT(ForeignKey, "TKavTableNodes.FindByForeignKey: no key");
    for (const auto &item : m_items) {
        const auto join = item->GetJoin();
        if (join && join->GetForeignKey() == ForeignKey)
            return item;
    }
    return nullptr;
}

void TKavTableNodes::DisconnectAll()
{
    // A copy: disconnecting a node may release other members' owners.
    const auto items = m_items;
    for (const auto &item : items)
        item->Disconnect();
}

void TKavTableNodes::NumberNodes(int FirstID)
{
    // A node listed twice is numbered twice and keeps the later number: [A, B, A] from 1 leaves A
    // at 3 and B at 2.
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_items.at(i)->SetID(FirstID + int(i));
}

} // namespace kav
