-- A museum's catalogue is loaded by db/load-catalogue through the museum
-- package's new routines (db/schema/740), and a user an administrator
-- registers is a person of the collection at once: the users' package may
-- reach the museum package's schema for that. Every registered user who can
-- log on and has no person yet gets one now, named as the user register
-- names him, so that his next revision saved finds him as its reviser.
SET search_path TO kav_museum, public;

GRANT USAGE ON SCHEMA kav_museum_package TO kav_brukar_eigar;

INSERT INTO person (navn, username, actortypeid)
SELECT left(coalesce(nullif(btrim(b.namn), ''), upper(b.usr)), 200), upper(b.usr),
       (SELECT a.actortypeid FROM actortyper a WHERE a.actortype = 'PERSON')
  FROM lister__brukarar b
  JOIN pg_roles r ON r.rolname = b.usr AND r.rolcanlogin AND NOT r.rolsuper
 WHERE NOT EXISTS (SELECT 1 FROM person p WHERE p.username = upper(b.usr))
 ORDER BY b.usr
ON CONFLICT (username) DO NOTHING;
