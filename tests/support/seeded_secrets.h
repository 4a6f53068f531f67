// Secrets as they turn up in error texts and log lines (keys, tokens,
// addresses, passwords and codes, in Dutch and English phrasing), each with
// the part that must never leave the program. Shared by the report's corpus
// test and the privacy filter's fuzz target, so the two guard the same list.
#pragma once

#include <string>
#include <vector>

#include "veltar/build_settings.h"

namespace veltar {

struct SeededSecret {
  std::string phrase;  // the secret as it is written, one or more words
  std::string secret;  // what must be gone from every filtered text
};

inline std::vector<SeededSecret> seeded_secrets() {
  return {
      {"wachtwoord=Zomer2024!", "Zomer2024!"},
      {"Wachtwoord: Vlinder#88", "Vlinder#88"},
      {"password: Hunter2Hunter2", "Hunter2Hunter2"},
      {"passwd=qwerty-band", "qwerty-band"},
      {"pincode: 4821", "4821"},
      {"token=Xk29LmPq", "Xk29LmPq"},
      {"secret: s3cr3t-v4lu3", "s3cr3t-v4lu3"},
      {"api key: AIzaSyD9tSrke72PouQ", "AIzaSyD9tSrke72PouQ"},
      {"API-KEY=ab12cd34", "ab12cd34"},
      {"koppelcode QX7F-K39Z", "QX7F-K39Z"},
      {"verificatiecode: 5KD2", "5KD2"},
      {"device code #WDJB-MJHT", "WDJB-MJHT"},
      {"Pairing-Code=HT7Q", "HT7Q"},
      {std::string(build::privacy_key_prefix) + "api03-Zr8Kq2Lw_x9", "api03-Zr8Kq2Lw_x9"},
      {"ghp_R2d2C3poBb8Yoda4Luke5Leia6Han7Solo", "ghp_R2d2C3poBb8Yoda4Luke5Leia6Han7Solo"},
      {"Bearer eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9", "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjE\n-----END OPENSSH PRIVATE KEY-----",
       "b3BlbnNzaC1rZXktdjE"},
      {"anna.devries@example.nl", "anna.devries@example.nl"},
      {"J.Smith+band@Mail.Example.com", "J.Smith+band@Mail.Example.com"},
      {"192.168.178.23:10023", "192.168.178.23"},
      {"2001:db8:85a3::8a2e:370:7334", "8a2e:370:7334"},
      {"b8:27:eb:4f:a1:09", "eb:4f:a1:09"},
      {"9b2f1c3e-7a4d-4e8f-b6a1-2c3d4e5f6a7b", "9b2f1c3e-7a4d"},
      {"06-12345678", "12345678"},
      {"+44 20 7946 0958", "7946 0958"},
      {"https://reset.example.com/u/anna?id=77", "reset.example.com"},
      {"C:\\Users\\Anna\\Opnames\\take.wav", "Users\\Anna"},
      {"/home/bram/.ssh/id_rsa", "bram/.ssh"},
      {"veltar-sync-1:room=Kelder42", "room=Kelder42"},
      {"123456789", "123456789"},
  };
}

// Sentences around a secret: the texts in which the corpus is seeded.
inline std::vector<std::string> secret_sentences(const std::string& phrase) {
  return {
      phrase,
      "Inloggen mislukt, " + phrase + " werd geweigerd",
      "Login failed: " + phrase + ", try again",
      "Fout bij verbinden (" + phrase + ")",
      "De mixer gaf: " + phrase + "\n",
  };
}

}  // namespace veltar
