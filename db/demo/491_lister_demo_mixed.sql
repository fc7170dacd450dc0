-- A demo list that mixes photos (with pictures), places and museum objects,
-- for the list window, in "Magasinet", where the group of the storage staff
-- (kav_bruker, kav_admin) may read and change it.
SET search_path TO kav_museum, public;

INSERT INTO lister__liste (katalog_id, namn, usr, gruppe_id, modus, tabell_id, sporring, kommentar)
VALUES (6, 'Bilder og steder', 'kav_admin', 2, 2, 0, NULL, 'Fotografier med bilde, magasiner og gjenstander');

INSERT INTO lister__listedata (liste_id, tabell_id, objekt_id, usr, gruppe_id, modus, sortering)
SELECT l.liste_id, m.tabell_id, m.id, l.usr, l.gruppe_id, l.modus, m.nr
FROM lister__liste l,
     (SELECT 113 AS tabell_id, fotoid AS id, row_number() OVER (ORDER BY fotoid) AS nr
      FROM (SELECT fotoid FROM foto WHERE bilde IS NOT NULL ORDER BY fotoid LIMIT 6) f
      UNION ALL
      SELECT 111, stedid, 100 + row_number() OVER (ORDER BY stedid)
      FROM (SELECT stedid FROM sted WHERE stedstype = 'MAGASIN' ORDER BY stedid LIMIT 2) s
      UNION ALL
      SELECT 102, objectid, 200 + row_number() OVER (ORDER BY objectid)
      FROM (SELECT objectid FROM object ORDER BY objectid LIMIT 2) o) m
WHERE l.namn = 'Bilder og steder' AND l.katalog_id = 6;
