-- Saved lists: one row of lister__liste per list (or shortcut) in a
-- directory, one row of lister__listedata per member of a plain list (a
-- table id and an object id). A list's kind follows its query text: none, a
-- plain list whose members are rows of lister__listedata; SQL selecting the
-- object ids; or a saved search (query XML). The search window reads the
-- members of a plain list as
--   SELECT OBJEKT_ID FROM LISTER__LISTEDATA WHERE LISTE_ID=<id>
-- inside the ids of its table. The tables live with the collection, so they
-- are found on the session's search path and get its grants.
SET search_path TO kav_museum, public;

CREATE TABLE lister__liste (
  liste_id               integer PRIMARY KEY,
  katalog_id             integer,
  namn                   varchar(200) NOT NULL,
  usr                    varchar(128),
  gruppe_id              integer,
  modus                  integer,
  tabell_id              integer,          -- null or 0: a list of several tables
  sporring               text,             -- SQL (kind 1) or query XML (kind 2)
  kommentar              varchar(2000),
  snarvegtype            varchar(30),      -- set for shortcuts only
  snarveg_til_liste_id   integer,
  snarveg_til_katalog_id integer,
  oppretta               timestamp(0) DEFAULT localtimestamp(0),
  endra                  timestamp(0) DEFAULT localtimestamp(0),
  brukardata             text
);

CREATE TABLE lister__listedata (
  liste_id  integer NOT NULL,
  tabell_id integer NOT NULL,
  objekt_id bigint  NOT NULL,
  usr       varchar(128),
  gruppe_id integer,
  modus     integer,
  sortering integer,
  xpos      integer,
  ypos      integer,
  PRIMARY KEY (liste_id, tabell_id, objekt_id)
);
