// What the four pages share: labels in the profile's language, the theme, photos with a
// fallback, and forms filled from and read back as objects of texts.
//
// Native code reaches a page only through the functions the page defines (setJson, getJson
// and their numbered relatives) and hears from it only through real <a href="brw.app://...">
// links, so nothing here navigates, submits, fetches or opens a dialog.
"use strict";

var BW = (function () {
  var TEXTS = {
    en: {
      "nav.home": "Home",
      "nav.history": "History",
      "nav.setting": "Settings",
      "nav.user": "User",
      "common.select": "Select",
      "gender.male": "Male",
      "gender.female": "Female",
      "theme.white": "White",
      "theme.dark": "Dark",

      "home.title": "Alcohol check",
      "home.notRegistered": "No profile registered",
      "home.register": "Tap here to register",
      "home.edit": "Tap to edit your profile",
      "home.flight": "Flight",
      "home.flightNumber": "Flight number",
      "home.flightNumberHint": "e.g. NH123",
      "home.airport": "Airport",
      "home.airportHint": "e.g. HND",
      "home.date": "Date",
      "home.check": "Start check",

      "result.title": "Check result",
      "result.good": "No alcohol detected",
      "result.bad": "Alcohol detected",
      "result.reading": "Reading",
      "result.checkTime": "Checked at",
      "result.testPhoto": "Photo at the test",
      "result.profilePhoto": "Registered photo",
      "result.noPhoto": "No photo",
      "result.person": "Person tested",
      "result.flight": "Flight",
      "result.done": "Done",

      "field.name": "Name",
      "field.lastName": "Last name",
      "field.firstName": "First name",
      "field.middleName": "Middle name",
      "field.shainId": "Employee ID",
      "field.company": "Company",
      "field.branch": "Branch",
      "field.gender": "Gender",
      "field.language": "Language",
      "field.theme": "Theme",
      "field.flightNumber": "Flight number",
      "field.airport": "Airport",

      "user.title": "User registration",
      "user.photo": "Face photo",
      "user.takePicture": "Take picture",
      "user.profile": "Profile",
      "user.save": "Save",
      "user.toCheck": "Go to check",

      "setting.title": "Settings",
      "setting.app": "App",
      "setting.mail": "Mail server (SMTP)",
      "setting.mailAddress": "Sender address",
      "setting.userName": "Account",
      "setting.password": "Password",
      "setting.smtpServer": "SMTP server",
      "setting.tls": "Security",
      "setting.port": "Port",
      "setting.measurement": "Measurement mail recipients",
      "setting.alert": "Alert mail recipients",
      "setting.mail1": "Recipient 1",
      "setting.mail2": "Recipient 2",
      "setting.mail3": "Recipient 3",
      "setting.save": "Save",
      "setting.test": "Test",
    },
    ja: {
      "nav.home": "ホーム",
      "nav.history": "履歴",
      "nav.setting": "設定",
      "nav.user": "ユーザー",
      "common.select": "選択してください",
      "gender.male": "男性",
      "gender.female": "女性",
      "theme.white": "ホワイト",
      "theme.dark": "ダーク",

      "home.title": "アルコールチェック",
      "home.notRegistered": "ユーザーが登録されていません",
      "home.register": "タップしてユーザー登録",
      "home.edit": "タップしてユーザー情報を編集",
      "home.flight": "フライト情報",
      "home.flightNumber": "便名",
      "home.flightNumberHint": "例: NH123",
      "home.airport": "空港",
      "home.airportHint": "例: HND",
      "home.date": "日付",
      "home.check": "チェック開始",

      "result.title": "チェック結果",
      "result.good": "アルコールは検出されませんでした",
      "result.bad": "アルコールが検出されました",
      "result.reading": "測定値",
      "result.checkTime": "測定日時",
      "result.testPhoto": "測定時の写真",
      "result.profilePhoto": "登録写真",
      "result.noPhoto": "写真なし",
      "result.person": "測定者",
      "result.flight": "フライト情報",
      "result.done": "完了",

      "field.name": "氏名",
      "field.lastName": "姓",
      "field.firstName": "名",
      "field.middleName": "ミドルネーム",
      "field.shainId": "社員番号",
      "field.company": "会社",
      "field.branch": "所属",
      "field.gender": "性別",
      "field.language": "言語",
      "field.theme": "テーマ",
      "field.flightNumber": "便名",
      "field.airport": "空港",

      "user.title": "ユーザー登録",
      "user.photo": "顔写真",
      "user.takePicture": "写真を撮る",
      "user.profile": "プロフィール",
      "user.save": "登録",
      "user.toCheck": "チェックへ",

      "setting.title": "設定",
      "setting.app": "アプリ",
      "setting.mail": "メールサーバー (SMTP)",
      "setting.mailAddress": "送信元アドレス",
      "setting.userName": "アカウント",
      "setting.password": "パスワード",
      "setting.smtpServer": "SMTPサーバー",
      "setting.tls": "暗号化",
      "setting.port": "ポート",
      "setting.measurement": "測定結果メールの宛先",
      "setting.alert": "アラートメールの宛先",
      "setting.mail1": "宛先 1",
      "setting.mail2": "宛先 2",
      "setting.mail3": "宛先 3",
      "setting.save": "保存",
      "setting.test": "テスト",
    },
  };

  var language = "en";

  // "ja", "ja-JP" and the like read as Japanese; anything else, "" included, as English.
  function languageOf(value) {
    return /^ja(\b|[-_])/i.test(textOf(value)) ? "ja" : "en";
  }

  function themeOf(value) {
    return textOf(value).toLowerCase() === "dark" ? "dark" : "white";
  }

  function textOf(value) {
    return value === null || value === undefined ? "" : String(value);
  }

  // The page data as an object; a call without one (or with anything else) gives {}.
  function objectOf(data) {
    return data && typeof data === "object" && !Array.isArray(data) ? data : {};
  }

  function text(key) {
    var table = TEXTS[language];
    if (Object.prototype.hasOwnProperty.call(table, key)) return table[key];
    return Object.prototype.hasOwnProperty.call(TEXTS.en, key) ? TEXTS.en[key] : key;
  }

  function applyLook(languageValue, themeValue) {
    language = languageOf(languageValue);
    var root = document.documentElement;
    root.lang = language;
    root.setAttribute("data-theme", themeOf(themeValue));
    document.querySelectorAll("[data-i18n]").forEach(function (element) {
      element.textContent = text(element.getAttribute("data-i18n"));
    });
    document.querySelectorAll("[data-i18n-placeholder]").forEach(function (element) {
      element.placeholder = text(element.getAttribute("data-i18n-placeholder"));
    });
    var title = document.body.getAttribute("data-title");
    if (title) document.title = text(title);
  }

  // The profile's names in the order the page's language writes them.
  function fullName(data) {
    var last = textOf(data.last_name);
    var first = textOf(data.first_name);
    var middle = textOf(data.middle_name);
    var parts = language === "ja" ? [last, first, middle] : [first, middle, last];
    return parts
      .filter(function (part) {
        return part.trim() !== "";
      })
      .join(" ");
  }

  function byId(id) {
    return document.getElementById(id);
  }

  function setText(id, value) {
    var element = byId(id);
    if (element) element.textContent = textOf(value);
  }

  // Shows the image at src inside its .photo frame; an empty src or an image that fails to
  // load leaves the frame's silhouette. A relative src with a fresh "?q=" is a new address,
  // so a replaced photo is read again.
  function showPhoto(img, src) {
    var frame = img.closest(".photo") || img;
    var address = textOf(src);
    if (!address) {
      img.removeAttribute("src");
      frame.classList.add("empty");
      return;
    }
    frame.classList.remove("empty");
    img.src = address;
  }

  function watchPhoto(img) {
    img.addEventListener("error", function () {
      (img.closest(".photo") || img).classList.add("empty");
    });
    img.addEventListener("load", function () {
      (img.closest(".photo") || img).classList.remove("empty");
    });
  }

  function fieldsOf(form) {
    return Array.prototype.filter.call(form.elements, function (element) {
      return element.name && (element.tagName === "INPUT" || element.tagName === "SELECT");
    });
  }

  // A select takes the option with the value; failing that, one whose data-aliases name it
  // ("1" for "tls"); failing that, "" takes data-default; any other value gets an option of
  // its own, so a value the list does not know is shown and returned, never lost.
  function selectValue(select, value) {
    select.querySelectorAll("option[data-added]").forEach(function (option) {
      option.remove();
    });
    var options = Array.prototype.slice.call(select.options);
    var match = options.find(function (option) {
      return option.value === value;
    });
    if (!match) {
      match = options.find(function (option) {
        var aliases = option.getAttribute("data-aliases");
        return aliases !== null && aliases.split(" ").indexOf(value.toLowerCase()) >= 0;
      });
    }
    if (!match && value === "" && select.hasAttribute("data-default")) {
      var fallback = select.getAttribute("data-default");
      match = options.find(function (option) {
        return option.value === fallback;
      });
    }
    if (!match) {
      match = new Option(value, value);
      match.setAttribute("data-added", "");
      select.add(match);
    }
    select.value = match.value;
  }

  // Fills the form's fields from the object's members of the same names. A member that the
  // object lacks leaves its field alone, and so does a field that the user has changed since
  // the page loaded: a second fill (after a photo, say) must not wipe what was typed.
  function fillForm(form, data) {
    var values = objectOf(data);
    fieldsOf(form).forEach(function (element) {
      if (!Object.prototype.hasOwnProperty.call(values, element.name)) return;
      if (element.hasAttribute("data-edited")) return;
      var value = textOf(values[element.name]);
      if (element.tagName === "SELECT") {
        selectValue(element, value);
      } else {
        element.value = value;
      }
    });
  }

  // The form as JSON text of an object of texts, one member per named field, as typed.
  function formJson(form) {
    var values = {};
    fieldsOf(form).forEach(function (element) {
      values[element.name] = String(element.value);
    });
    return JSON.stringify(values);
  }

  function markEdits(form) {
    form.addEventListener("input", function (event) {
      if (event.target.name) event.target.setAttribute("data-edited", "");
    });
    form.addEventListener("change", function (event) {
      if (event.target.name) event.target.setAttribute("data-edited", "");
    });
  }

  // A form submission would be a navigation the native side lets through (and so a reload
  // that loses the form): Enter in a field or anything else never submits.
  document.addEventListener(
    "submit",
    function (event) {
      event.preventDefault();
    },
    true
  );

  return {
    applyLook: applyLook,
    byId: byId,
    fillForm: fillForm,
    formJson: formJson,
    fullName: fullName,
    language: function () {
      return language;
    },
    languageOf: languageOf,
    markEdits: markEdits,
    objectOf: objectOf,
    setText: setText,
    showPhoto: showPhoto,
    text: text,
    textOf: textOf,
    watchPhoto: watchPhoto,
  };
})();
