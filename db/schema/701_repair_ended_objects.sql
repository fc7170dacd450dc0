-- Repairs what merges and splits left before the package kept its rules:
-- an object a merge or split ended has no warehouse row (edits made on it
-- afterwards put it back into the revision search), and a barcode names the
-- one item it was put on (a merge linked the event that holds the code to
-- every new object, so each part of a split answered the whole's code). The
-- sources keep their codes; a new object's first label makes its own. Safe
-- to run again: it changes nothing where the rules hold.
SET search_path TO kav_museum, public;

DELETE FROM dwh_klassifikasjon_morlend d
 WHERE EXISTS (SELECT 1 FROM relasjon e WHERE e.fra_id = d.objectid AND e.typerelasjon = 'erstattet av');

-- A new object's link to an event holding a code that one of its sources
-- holds too came with the merge. (The new object's number and place come
-- from events the merge made, so its warehouse row stays as it is.)
DELETE FROM relasjon h
 WHERE h.typerelasjon = 'har hendelse'
   AND EXISTS (SELECT 1 FROM relasjon b WHERE b.fra_id = h.til_id AND b.typerelasjon = 'har strekkodeid')
   AND EXISTS (SELECT 1 FROM relasjon e
                 JOIN relasjon k ON k.fra_id = e.fra_id AND k.til_id = h.til_id AND k.typerelasjon = 'har hendelse'
                WHERE e.til_id = h.fra_id AND e.typerelasjon = 'erstattet av');
