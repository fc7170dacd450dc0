-- Saved-list directories and who may do what with them.
--
-- Tables: lister__katalog (the directories), lister__liste and
-- lister__listedata (from 470: lists, shortcuts and list members),
-- rapporter__rapport (reports kept in the directories), and the registers
-- lister__brukarar (users), lister__grupper, lister__brukar_gruppe (who is
-- in which group), lister__modus (sharing modes) and lister__katalogtyper.
-- The view lister__rotkatalogar holds the top directories a user sees.
--
-- Rights. Every directory, list and report row has an owner (usr, the role
-- name as PostgreSQL gives it, so that "usr = user" holds as written), a
-- group (gruppe_id) and a mode (modus, a row of lister__modus):
--   read:  the owner; members of the row's group when the mode lets the group
--          read; everybody when the mode lets everybody read.
--   write: the owner; members of the row's group when the mode lets the group
--          write; everybody when the mode lets everybody write.
--   A row without a mode (NULL) is private to its owner.
--   Owner, group, mode and directory type are changed by the owner only; a
--   row is given away only to a user of lister__brukarar, and its group must
--   be one the owner is a member of.
--   Creating a directory, list, shortcut or report move into a directory, and
--   moving a directory or list into one, needs write on that directory.
--   Moving a directory or list also needs write on the row and on the
--   directory it leaves. A directory cannot be moved into itself or below
--   itself.
--   Deleting a directory needs write on it, and every row below it (sub-
--   directories, lists, reports) must belong to the one who deletes; the
--   whole branch goes then, members of its lists included. A top directory
--   is deleted only by an administrator.
--   New rows are owned by session_user and take group and mode from the
--   directory they are made in.
--   Directory 0 ("Lister" in the list dialogs, "Utvalg" in the explorer) has
--   no row: it belongs to nobody and everybody reads it. Only an
--   administrator (a member of kav_metadata_admin) writes there, which means
--   making, moving and deleting top directories (the users' roots and shared
--   roots); the owner of a top directory may rename it. Lists cannot be kept
--   directly in it. Every demo user has a root of his own, below which he may
--   do anything.
--   Deleting a directory needs every row of its branch, the directory
--   itself included, to belong to the caller.
--   A user's own root is the top directory he owns that is marked as a
--   user's root (brukarrot; one per user), or else the only top directory he
--   owns; lister__pakke.rotkatalog() answers it. A top directory given to a
--   user who has no marked root becomes his.
--   Only an administrator may make a directory a standard navigator (whose
--   shortcuts every user's navigator receives), and such a directory can
--   only belong to an administrator. One whose owner has left
--   kav_metadata_admin since is there for its owner alone, so it reaches no
--   other user's navigator (he may still make it an ordinary directory).
-- Reading is enforced with row-level security, so a direct SELECT sees only
-- readable rows (the views are security_invoker, so the same holds through
-- them). Writing goes only through the package lister__pakke: nobody has
-- INSERT, UPDATE or DELETE on the tables, except that reports are deleted and
-- moved (folder_id) directly by the client, under policies with the same
-- rules. The package's routines are SECURITY DEFINER and check the rights
-- themselves; refusals have SQLSTATE 42501 and a Norwegian message.
--
-- The tables, the package and its routines belong to kav_lister_eigar, a
-- role nobody logs on as. It reads what every reader reads (the metadata
-- and the collection, to check members against their tables) and owns the
-- list tables; it is given nothing else.
SET search_path TO kav_museum, public;

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_lister_eigar') THEN
    CREATE ROLE kav_lister_eigar NOLOGIN;
  END IF;
END
$$;
GRANT kav_les TO kav_lister_eigar;

CREATE TABLE lister__brukarar (
  usr  varchar(128) PRIMARY KEY,
  namn varchar(200) NOT NULL
);

CREATE TABLE lister__grupper (
  gruppe_id integer PRIMARY KEY,
  gruppe    varchar(200) NOT NULL UNIQUE
);

CREATE TABLE lister__brukar_gruppe (
  usr       varchar(128) NOT NULL REFERENCES lister__brukarar ON DELETE CASCADE,
  gruppe_id integer      NOT NULL REFERENCES lister__grupper ON DELETE CASCADE,
  PRIMARY KEY (usr, gruppe_id)
);

-- What a mode lets the group and everybody else do; the owner may always
-- read and write.
CREATE TABLE lister__modus (
  modus_id     integer PRIMARY KEY,
  modus        varchar(100) NOT NULL,
  gruppe_les   boolean NOT NULL DEFAULT false,
  gruppe_skriv boolean NOT NULL DEFAULT false,
  alle_les     boolean NOT NULL DEFAULT false,
  alle_skriv   boolean NOT NULL DEFAULT false,
  CHECK (gruppe_les OR NOT gruppe_skriv),
  CHECK (alle_les OR NOT alle_skriv),
  CHECK (gruppe_les OR NOT alle_les),
  CHECK (gruppe_skriv OR NOT alle_skriv)
);
INSERT INTO lister__modus VALUES
  (0, 'Privat',                          false, false, false, false),
  (1, 'Gruppen kan lese',                true,  false, false, false),
  (2, 'Gruppen kan endre',               true,  true,  false, false),
  (3, 'Alle kan lese',                   true,  false, true,  false),
  (4, 'Alle kan lese, gruppen kan endre', true, true,  true,  false),
  (5, 'Alle kan endre',                  true,  true,  true,  true);

CREATE TABLE lister__katalogtyper (
  katalogtype varchar(30) PRIMARY KEY
);
INSERT INTO lister__katalogtyper VALUES ('NAVIGATOR'), ('SIST_AKSESSERT'), ('STANDARDNAVIGATOR');

CREATE SEQUENCE lister__katalog_seq;
-- forelder_id 0: a top directory (directory 0 has no row, hence no foreign key).
CREATE TABLE lister__katalog (
  katalog_id  integer PRIMARY KEY DEFAULT nextval('lister__katalog_seq'),
  forelder_id integer NOT NULL DEFAULT 0 CHECK (forelder_id >= 0),
  namn        varchar(200) NOT NULL,
  usr         varchar(128),
  gruppe_id   integer REFERENCES lister__grupper,
  modus       integer REFERENCES lister__modus,
  ekspandert  varchar(1) NOT NULL DEFAULT 'N' CHECK (ekspandert IN ('Y', 'N')),
  katalogtype varchar(30) REFERENCES lister__katalogtyper,
  oppretta    timestamp(0) DEFAULT localtimestamp(0),
  endra       timestamp(0) DEFAULT localtimestamp(0),
  brukarrot   boolean NOT NULL DEFAULT false, -- the owner's own root
  CHECK (katalog_id > 0 AND katalog_id <> forelder_id),
  CHECK (forelder_id = 0 OR NOT brukarrot)
);
ALTER SEQUENCE lister__katalog_seq OWNED BY lister__katalog.katalog_id;
CREATE INDEX lister__katalog_forelder ON lister__katalog (forelder_id);
CREATE INDEX lister__katalog_usr_type ON lister__katalog (usr, katalogtype);
CREATE UNIQUE INDEX lister__katalog_brukarrot ON lister__katalog (usr) WHERE brukarrot;

-- The list tables of 470 get their keys. Lists start above the ids that
-- hand-made rows (tests, imports) tend to use.
CREATE SEQUENCE lister__liste_seq START 1001;
ALTER SEQUENCE lister__liste_seq OWNED BY lister__liste.liste_id;
ALTER TABLE lister__liste
  ALTER COLUMN liste_id SET DEFAULT nextval('lister__liste_seq'),
  ADD FOREIGN KEY (katalog_id) REFERENCES lister__katalog,
  ADD FOREIGN KEY (gruppe_id) REFERENCES lister__grupper,
  ADD FOREIGN KEY (modus) REFERENCES lister__modus,
  ADD CHECK (snarvegtype IN ('LISTE', 'KATALOG', 'SOKJESKJEMA'));
CREATE INDEX lister__liste_katalog ON lister__liste (katalog_id);
ALTER TABLE lister__listedata
  ADD FOREIGN KEY (liste_id) REFERENCES lister__liste ON DELETE CASCADE;

CREATE SEQUENCE rapporter__rapport_seq;
CREATE TABLE rapporter__rapport (
  item_id     integer PRIMARY KEY DEFAULT nextval('rapporter__rapport_seq'),
  folder_id   integer NOT NULL REFERENCES lister__katalog,
  item_name   varchar(200) NOT NULL,
  skjema_navn varchar(100),
  tabell_navn varchar(100),
  usr         varchar(128),
  modus       integer REFERENCES lister__modus,
  gruppe_id   integer REFERENCES lister__grupper
);
ALTER SEQUENCE rapporter__rapport_seq OWNED BY rapporter__rapport.item_id;
CREATE INDEX rapporter__rapport_folder ON rapporter__rapport (folder_id);

-- ---------------------------------------------------------------------------
-- The rules, as functions the policies and the package share. kan_lese and
-- kan_skrive are plain SQL (no SET clause, names qualified), so the planner
-- inlines them into the policies.
CREATE SCHEMA lister__pakke;

-- An administrator of the lists: writes in directory 0.
CREATE FUNCTION lister__pakke.er_administrator()
RETURNS boolean
LANGUAGE sql STABLE
AS $$ SELECT pg_has_role(session_user, 'kav_metadata_admin', 'MEMBER') $$;

CREATE FUNCTION lister__pakke.kan_lese(p_usr text, p_gruppe_id integer, p_modus integer)
RETURNS boolean
LANGUAGE sql STABLE
AS $$
  SELECT coalesce(p_usr = session_user::text, false)
      OR EXISTS (SELECT 1 FROM kav_museum.lister__modus m
                 WHERE m.modus_id = p_modus
                   AND (m.alle_les
                        OR (m.gruppe_les AND EXISTS (SELECT 1 FROM kav_museum.lister__brukar_gruppe bg
                                                     WHERE bg.usr = session_user::text
                                                       AND bg.gruppe_id = p_gruppe_id))))
$$;

CREATE FUNCTION lister__pakke.kan_skrive(p_usr text, p_gruppe_id integer, p_modus integer)
RETURNS boolean
LANGUAGE sql STABLE
AS $$
  SELECT coalesce(p_usr = session_user::text, false)
      OR EXISTS (SELECT 1 FROM kav_museum.lister__modus m
                 WHERE m.modus_id = p_modus
                   AND (m.alle_skriv
                        OR (m.gruppe_skriv AND EXISTS (SELECT 1 FROM kav_museum.lister__brukar_gruppe bg
                                                       WHERE bg.usr = session_user::text
                                                         AND bg.gruppe_id = p_gruppe_id))))
$$;

-- Whether a directory is there for the caller as what its type makes it: a
-- standard navigator only while its owner is an administrator (its owner
-- sees it always). A role leaves kav_metadata_admin where no trigger sees
-- it, so the rule holds where the directories are read. The owner's role
-- may be gone altogether: pg_roles is asked first, as pg_has_role fails on
-- a name it does not know.
CREATE FUNCTION lister__pakke.standardnavigator_lesbar(p_usr text, p_katalogtype text)
RETURNS boolean
LANGUAGE sql STABLE
AS $$
  SELECT p_katalogtype IS DISTINCT FROM 'STANDARDNAVIGATOR'
      OR coalesce(p_usr = session_user::text, false)
      OR EXISTS (SELECT 1 FROM pg_catalog.pg_roles r
                 WHERE r.rolname = p_usr
                   AND pg_catalog.pg_has_role(r.oid, 'kav_metadata_admin', 'MEMBER'))
$$;

-- Write on a directory by id (0: administrators only; a missing row: false).
-- Used by the report policy, where the directory row itself is not at hand.
CREATE FUNCTION lister__pakke.katalog_skrivbar_id(p_katalog_id integer)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
  SELECT CASE WHEN p_katalog_id = 0 THEN lister__pakke.er_administrator()
              ELSE coalesce((SELECT lister__pakke.kan_skrive(k.usr, k.gruppe_id, k.modus)
                             FROM lister__katalog k WHERE k.katalog_id = p_katalog_id), false)
         END
$$;

-- ---------------------------------------------------------------------------
-- Row-level security: rows a user may not read are not there for him.
ALTER TABLE lister__katalog ENABLE ROW LEVEL SECURITY;
CREATE POLICY lesbare_kataloger ON lister__katalog FOR SELECT
  USING (lister__pakke.kan_lese(usr, gruppe_id, modus)
         AND lister__pakke.standardnavigator_lesbar(usr, katalogtype));

ALTER TABLE lister__liste ENABLE ROW LEVEL SECURITY;
CREATE POLICY lesbare_lister ON lister__liste FOR SELECT
  USING (lister__pakke.kan_lese(usr, gruppe_id, modus));

-- Members are as visible as their list.
ALTER TABLE lister__listedata ENABLE ROW LEVEL SECURITY;
CREATE POLICY medlemmer_av_lesbare_lister ON lister__listedata FOR SELECT
  USING (EXISTS (SELECT 1 FROM lister__liste l WHERE l.liste_id = lister__listedata.liste_id));

ALTER TABLE rapporter__rapport ENABLE ROW LEVEL SECURITY;
CREATE POLICY lesbare_rapporter ON rapporter__rapport FOR SELECT
  USING (lister__pakke.kan_lese(usr, gruppe_id, modus));
-- Reports are moved and deleted through lister__pakke (rapport_flytt,
-- rapport_slett).

-- A standard navigator belongs to an administrator, whoever writes the row
-- (the package refuses first, with a message of its own; this holds for
-- every other way in).
CREATE FUNCTION lister__pakke.standardnavigator_eigar() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF NEW.katalogtype = 'STANDARDNAVIGATOR'
     AND NOT (EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = NEW.usr)
              AND pg_catalog.pg_has_role(NEW.usr, 'kav_metadata_admin', 'MEMBER')) THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = format('Katalogen "%s" er en standardnavigator og kan bare eies av en administrator.', NEW.namn);
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER lister__katalog_standardnavigator BEFORE INSERT OR UPDATE OF usr, katalogtype
  ON lister__katalog FOR EACH ROW EXECUTE FUNCTION lister__pakke.standardnavigator_eigar();

-- The top directories a user sees: his own root, shared roots he may read.
CREATE VIEW lister__rotkatalogar WITH (security_invoker = true) AS
  SELECT katalog_id, forelder_id, namn, usr, gruppe_id, modus, ekspandert, katalogtype, oppretta, endra,
         brukarrot
  FROM lister__katalog
  WHERE forelder_id = 0;

-- Grants: reading for every user (under the policies), no writing.
REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON
  lister__brukarar, lister__grupper, lister__brukar_gruppe, lister__modus, lister__katalogtyper,
  lister__katalog, lister__liste, lister__listedata, rapporter__rapport, lister__rotkatalogar
  FROM kav_skriv, PUBLIC;
REVOKE ALL ON SEQUENCE lister__katalog_seq, lister__liste_seq, rapporter__rapport_seq FROM kav_skriv, PUBLIC;
GRANT SELECT ON
  lister__brukarar, lister__grupper, lister__brukar_gruppe, lister__modus, lister__katalogtyper,
  lister__katalog, lister__liste, lister__listedata, rapporter__rapport, lister__rotkatalogar
  TO kav_les;

-- The rules the policies and the client's own statements call; the package
-- grants its routines in 485.
REVOKE ALL ON ALL ROUTINES IN SCHEMA lister__pakke FROM PUBLIC;
GRANT USAGE ON SCHEMA lister__pakke TO kav_les;
GRANT EXECUTE ON FUNCTION lister__pakke.kan_lese(text, integer, integer),
  lister__pakke.kan_skrive(text, integer, integer), lister__pakke.katalog_skrivbar_id(integer),
  lister__pakke.standardnavigator_lesbar(text, text)
  TO kav_les;
